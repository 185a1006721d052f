; putc for the Commodore 64: prints the ASCII character in A through the
; KERNAL's CHROUT, turned into PETSCII of the lower and upper case set:
; a-z to $41-$5A, A-Z to $C1-$DA, newline (10) to RETURN (13); the other
; characters go as they are. Keeps A, X and Y; uses no zero page.
	.globl	putc

chrout	=	$FFD2

putc	pha
	txa			; CHROUT may change X and Y
	pha
	tya
	pha
	tsx
	lda	$0103,x		; the character again
	cmp	#10
	bne	@letter
	lda	#13
	bne	@out
@letter	cmp	#'A'
	bcc	@out
	cmp	#'Z'+1
	bcc	@upper
	cmp	#'a'
	bcc	@out
	cmp	#'z'+1
	bcs	@out
	and	#$DF		; a-z: $41-$5A
	bne	@out
@upper	ora	#$80		; A-Z: $C1-$DA
@out	jsr	chrout
	pla
	tay
	pla
	tax
	pla
	rts
