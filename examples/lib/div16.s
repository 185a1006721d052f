; div16: divides the word in A (low) and X (high) by the word in $04-$05,
; unsigned; returns the quotient in A (low) and X (high) and leaves the
; remainder in $06-$07. Dividing by zero gives the quotient $FFFF and the
; dividend as remainder.
; Uses $04-$05 (kept), $06-$07 (the remainder), $08-$09 (the quotient), X
; and Y.
	.globl	div16

	.include "args.inc"
divisor	=	arg2
rem	=	divrem
quot	=	$08

div16	sta	quot
	stx	quot+1
	lda	#0
	sta	rem
	sta	rem+1
	ldy	#16
@loop	asl	quot		; next dividend bit into the remainder
	rol	quot+1
	rol	rem
	rol	rem+1
	php			; C: bit 16 of the remainder
	sec
	lda	rem
	sbc	divisor
	tax
	lda	rem+1
	sbc	divisor+1
	bcs	@fits		; remainder >= divisor within 16 bits
	plp
	bcc	@next		; and no bit 16 either: the divisor does not fit
	php
@fits	plp
	sta	rem+1
	stx	rem
	inc	quot		; this quotient bit is 1
@next	dey
	bne	@loop
	lda	quot
	ldx	quot+1
	rts
