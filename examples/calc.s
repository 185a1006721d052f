; calc.s: the main part of the calc program. For every pair of numbers in
; the table "pairs" (in data.s) it prints their sum, difference, product,
; quotient and remainder in hexadecimal, one pair per line, checks that
; quotient * second + remainder gives the first number again ("ok"), and at
; the end prints the number of pairs. The table is first copied to free
; memory behind the program (__freemem), and the copy is read.
;
; Assembled together with calcout.s into one module:
;	orva -o calc calc.s calcout.s
	.globl	start,pairs,pairsize,title
	.globl	puts,putc,puthexw,mul16,div16,memcpy,__freemem

	.include "lib/args.inc"

; Sets the word at zp, zp+1 to the address addr.
	.macro	setptr	zp,addr
	lda	#addr\
	sta	zp
	lda	#addr^
	sta	zp+1
	.endm

ptr	=	$10		; address of the current pair
lhs	=	$12		; its first number
rhs	=	$14		; its second number
count	=	$16		; pairs done
quot	=	$18		; their quotient
rem	=	$1A		; and remainder

start	ldax	#banner
	jsr	puts
	lda	#title\		; the title lives in the data module
	ldx	#title^
	jsr	puts
	jsr	newline

	setptr	cpydst,__freemem	; copy the table behind the program
	setptr	cpysrc,pairs
	ldax	#pairsize
	jsr	memcpy

	setptr	ptr,__freemem
	lda	#0
	sta	count

next	ldy	#0		; fetch the pair
	lda	(ptr),y
	sta	lhs
	iny
	lda	(ptr),y
	sta	lhs+1
	iny
	lda	(ptr),y
	sta	rhs
	iny
	lda	(ptr),y
	sta	rhs+1
	ora	rhs		; a second number of zero ends the table
	lbeq	finish		; more than 128 bytes ahead

	ldy	#0		; lhs + rhs
	jsr	showpair
	clc
	lda	lhs
	adc	rhs
	pha
	lda	lhs+1
	adc	rhs+1
	tax
	pla
	jsr	puthexw
	jsr	space

	ldy	#2		; lhs - rhs
	jsr	showpair
	sec
	lda	lhs
	sbc	rhs
	pha
	lda	lhs+1
	sbc	rhs+1
	tax
	pla
	jsr	puthexw
	jsr	space

	ldy	#4		; lhs * rhs
	jsr	showpair
	jsr	setrhs
	lda	lhs
	ldx	lhs+1
	jsr	mul16
	jsr	puthexw
	jsr	space

	ldy	#6		; lhs / rhs, then the remainder
	jsr	showpair
	jsr	setrhs
	lda	lhs
	ldx	lhs+1
	jsr	div16
	sta	quot
	stx	quot+1
	jsr	puthexw
	ldax	#rmsg
	jsr	puts
	lda	divrem		; div16 leaves the remainder there
	sta	rem
	ldx	divrem+1
	stx	rem+1
	jsr	puthexw

	jsr	setrhs		; check: quotient * rhs + remainder = lhs
	lda	quot
	ldx	quot+1
	jsr	mul16
	clc
	adc	rem
	tay
	txa
	adc	rem+1
	cmp	lhs+1
	bne	bad
	cpy	lhs
	bne	bad
	ldax	#okmsg
	jmp	verdict
bad	ldax	#badmsg
verdict	jsr	puts
	jsr	newline

	clc			; on to the next pair
	lda	ptr
	adc	#4
	sta	ptr
	lbcc	same		; near: the short form
	inc	ptr+1
same	inc	count
	lbne	next		; more than 128 bytes back

finish	ldax	#donemsg
	jsr	puts
	lda	count
	ldx	#0
	jsr	puthexw
	jmp	newline

banner	.byte	"calc: ",0
rmsg	.byte	" r ",0
okmsg	.byte	" ok",0
badmsg	.byte	" wrong",0
donemsg	.byte	"pairs: ",0
