; puts for the ROM board: writes the zero-terminated string whose address
; is in A (low byte) and X (high byte) through putc.
; Uses $02-$03 (the string pointer) and Y; strings may be longer than 255.
str	=	$02
	.include "../../lib/puts.inc"
