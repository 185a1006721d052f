; hello for the Commodore 64: prints "Hello, world!" and returns to BASIC.
;	orva hello.s
;	orvbind -t c64 -o hello.prg hello.obj
;	orvsim --target c64 hello.prg
	.globl	start,puts

start	lda	#msg\
	ldx	#msg^
	jmp	puts

msg	.byte	"Hello, world!",10,0
