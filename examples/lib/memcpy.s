; memcpy: copies the number of bytes in A (low) and X (high) from the
; address in $0C-$0D to the address in $0A-$0B, lowest address first (so a
; destination below an overlapping source is safe).
; Uses $0A-$0B and $0C-$0D (their high bytes are advanced past every whole
; page copied), $0E-$0F (the count), X and Y.
	.globl	memcpy

	.include "args.inc"
dst	=	cpydst
src	=	cpysrc
count	=	$0E

memcpy	sta	count
	stx	count+1
	ldy	#0
	ldx	count+1		; whole pages first
	beq	@part
@page	lda	(src),y
	sta	(dst),y
	iny
	bne	@page
	inc	src+1
	inc	dst+1
	dex
	bne	@page
@part	ldx	count		; then the bytes left over
	beq	@done
@rest	lda	(src),y
	sta	(dst),y
	iny
	dex
	bne	@rest
@done	rts
