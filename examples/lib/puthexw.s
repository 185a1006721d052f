; puthexw: writes the word in A (low byte) and X (high byte) as four
; hexadecimal digits, high byte first, through puthex.
; Keeps X and Y; uses no zero page.
	.globl	puthexw,puthex

puthexw	pha
	txa
	jsr	puthex
	pla
	jmp	puthex
