; puts: writes the zero-terminated string whose address is in A (low byte)
; and X (high byte), one character at a time through putc.
; Uses $02-$03 (the string pointer) and Y; strings may be longer than 255.
	.globl	puts,putc

str	=	$02

puts	sta	str
	stx	str+1
	ldy	#0
@next	lda	(str),y
	beq	@done
	jsr	putc
	iny
	bne	@next
	inc	str+1		; on to the next page of the string
	jmp	@next
@done	rts
