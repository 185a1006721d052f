; getc for the ROM board: the next byte the 6551 ACIA at $5000 receives,
; in A; waits for it. Keeps X and Y; uses no zero page.
	.globl	getc

data	=	$5000
status	=	$5001

getc	lda	status
	and	#$08		; a byte received?
	beq	getc
	lda	data
	rts
