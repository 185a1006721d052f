; hello for the ROM board: sends "Hello, world!" and a newline through the
; ACIA; then the runtime waits in its loop.
;	orva -o hello hello.s
;	orvbind -t rom -o hello.bin hello.obj
;	orvsim --target rom hello.bin
	.globl	start,puts

start	lda	#msg\
	ldx	#msg^
	jmp	puts

msg	.byte	"Hello, world!",10,0
