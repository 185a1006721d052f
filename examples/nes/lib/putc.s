; putc for the NES: writes the character in A to the PPU's data port, so
; that its tile goes into the name table at the address the program set
; through $2006 (the example's font has each character's tile at its
; ASCII code). Write while the screen is off or in the vertical blank.
; Keeps A, X and Y; uses no zero page.
	.globl	putc

ppudata	=	$2007

putc	sta	ppudata
	rts
