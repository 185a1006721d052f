; puts for the Commodore 64: prints the zero-terminated string whose
; address is in A (low byte) and X (high byte) through putc.
; Uses $22-$23 (BASIC's temporary pointer, free while a program runs) and
; Y; strings may be longer than 255.
str	=	$22
	.include "../../lib/puts.inc"
