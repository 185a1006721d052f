; puthex: writes the byte in A as two hexadecimal digits (upper case).
; Keeps X and Y; uses no zero page.
	.globl	puthex,putc

puthex	pha
	lsr	a		; high nibble first
	lsr	a
	lsr	a
	lsr	a
	jsr	digit
	pla
	and	#$0F
digit	cmp	#10		; one nibble in A to its digit
	bcc	num
	adc	#6		; carry is set: 10-15 become 'A'-'F' below
num	adc	#'0
	jmp	putc
