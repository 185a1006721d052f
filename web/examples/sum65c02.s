; sum65c02.s: adds the bytes of a table with the 65C02's own instructions
; (STZ, BRA, PHX/PLX and (zp) without an index) and prints the sum in
; hexadecimal. Assembled for the 65C02: orva --cpu 65c02 sum65c02.s
	.globl	start,puthex,putc

ptr	=	$10		; the table's address
sum	=	$12		; the sum so far
count	=	10		; bytes in the table

start	lda	#table\
	sta	ptr
	lda	#table^
	sta	ptr+1
	stz	sum
	ldx	#count
loop	lda	(ptr)		; the next byte: no Y needed
	clc
	adc	sum
	sta	sum
	inc	ptr
	bne	next
	inc	ptr+1
next	dex
	bne	loop
	lda	sum
	phx
	jsr	puthex
	plx
	lda	#10
	jsr	putc
	bra	done
done	rts

table	.byte	1,2,3,4,5,6,7,8,9,10
