; putc: writes the character in A to the output port.
; Keeps A, X and Y; uses no zero page.
	.globl	putc

port	=	$F001		; a byte written here is a character of output

putc	sta	port
	rts
