; putc for the ROM board: sends the character in A through the 6551 ACIA
; at $5000, once its status says the transmitter is empty. (The WDC 65C51
; never says so: a board with one needs a delay loop here instead.)
; Keeps A, X and Y; uses no zero page.
	.globl	putc

data	=	$5000
status	=	$5001

putc	pha
@wait	lda	status
	and	#$10		; transmitter empty?
	beq	@wait
	pla
	sta	data
	rts
