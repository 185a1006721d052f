; The ROM board's hello of targets_test.cpp written for 64tass: the same
; code at $8000 and the same vectors at $FFFA, the rest of the ROM $FF.
	* = $8000
acia	= $5000
reset	ldx	#0
next	lda	msg,x
	beq	done
	sta	acia
	inx
	bne	next
done	jmp	done
nmi
irq	rti
msg	.text	"Hi"
	.byte	10,0
	.fill	$fffa-*,$ff
	.word	nmi,reset,irq
