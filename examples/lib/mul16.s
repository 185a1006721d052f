; mul16: multiplies the word in A (low) and X (high) by the word in $04-$05;
; returns the low 16 bits of the product in A (low) and X (high).
; Uses $04-$05 (the second factor, shifted to zero), $06-$07 (the first
; factor, shifted), $08-$09 (the product) and Y.
	.globl	mul16

	.include "args.inc"
factor	=	arg2
mcand	=	$06
prod	=	$08

mul16	sta	mcand
	stx	mcand+1
	lda	#0
	sta	prod
	sta	prod+1
	ldy	#16
@loop	lsr	factor+1	; next bit of the second factor into C
	ror	factor
	bcc	@skip
	clc
	lda	prod
	adc	mcand
	sta	prod
	lda	prod+1
	adc	mcand+1
	sta	prod+1
@skip	asl	mcand
	rol	mcand+1
	dey
	bne	@loop
	lda	prod
	ldx	prod+1
	rts
