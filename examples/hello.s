; hello.s: prints "Hello, world!" and a newline through putc.
	.globl	start,putc

start	ldx	#0
loop	lda	msg,x
	beq	done
	jsr	putc		; putc keeps X
	inx
	bne	loop
done	rts

msg	.byte	"Hello, world!",10,0
