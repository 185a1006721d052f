; getc for the Commodore 64: the next key typed, through the KERNAL's
; GETIN, in A as ASCII (PETSCII $41-$5A to a-z, $C1-$DA to A-Z, RETURN to
; newline), or 0 when no key is waiting. Keeps X and Y; uses no zero page.
	.globl	getc

getin	=	$FFE4

getc	txa			; GETIN may change X and Y
	pha
	tya
	pha
	jsr	getin
	cmp	#13
	bne	@letter
	lda	#10
	bne	@done
@letter	cmp	#$41
	bcc	@done
	cmp	#$5B
	bcc	@lower
	cmp	#$C1
	bcc	@done
	cmp	#$DB
	bcs	@done
	and	#$7F		; $C1-$DA: A-Z
	bne	@done
@lower	ora	#$20		; $41-$5A: a-z
@done	sta	@key
	pla
	tay
	pla
	tax
	lda	@key
	rts
@key	.byte	0
