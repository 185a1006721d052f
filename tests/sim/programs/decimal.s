; decimal.s: decimal-mode ADC and SBC for every pair of operands, valid
; BCD or not, and both carries, against the NMOS algorithm worked out here
; in binary arithmetic. ADC is checked in A, N, V, Z and C; SBC in A, and
; its flags against the binary SBC of the same operands.
; With WDC defined, against the WDC 65C02's: ADC's A, C and V as on the
; NMOS chip; SBC's A the binary difference less $60 where it went below
; zero and less 6 where the low digits did; N and Z from A for both.
;
; All passed: a jump to itself at start+3. A mismatch writes eight bytes
; to the output port (operation 0 ADC or 1 SBC, A, operand, carry in, A and
; P found, A and N V Z C expected) and jumps to itself at fail.
	.globl	start

outport	=	$F001

n1	=	$10		; A
n2	=	$11		; the operand
cin	=	$12		; the carry in, 0 or 1
op	=	$13
gota	=	$14
gotp	=	$15
expa	=	$16
expf	=	$17		; the expected N V Z C, in their places in P
al	=	$18
h1	=	$19
h2	=	$1A
x1	=	$1B		; sign extensions of h1 and h2
x2	=	$1C
lo	=	$1D
hi	=	$1E
shi	=	$1F		; the high byte of the signed sum
cmos	=	$20		; 1 for the 65C02
rawlo	=	$21		; SBC's low digits less the borrow, signed

start	jmp	main
success	jmp	success

main	cld
	ldx	#$FF
	txs
	.ifdef	WDC
	lda	#1
	.else
	lda	#0
	.endc
	sta	cmos
	lda	#0
	sta	n1
	sta	n2
	sta	cin

next	jsr	tryadc
	jsr	trysbc
	inc	cin
	lda	cin
	cmp	#2
	bne	next
	lda	#0
	sta	cin
	inc	n2
	bne	next
	inc	n1
	bne	next
	jmp	success

; The carry in from cin.
setc	lda	cin
	lsr	a
	rts

; ADC: the low digit first, adjusted by 6 and carried as $10 when above 9;
; then the high digits and that adjusted low digit, as unsigned (for A
; and C: +$60 from $A0 up) and as signed numbers (for N and V). Z is the
; binary sum's.
tryadc	lda	#0
	sta	op
	sta	expf
	jsr	setc
	lda	n1
	adc	n2
	bne	adc1
	lda	#$02
	sta	expf
adc1	lda	n1
	and	#$0F
	sta	al
	lda	n2
	and	#$0F
	clc
	adc	al
	clc
	adc	cin
	cmp	#$0A
	bcc	adc2
	adc	#$05		; C is set: +6
	and	#$0F
	ora	#$10
adc2	sta	al
	jsr	highs
	clc
	lda	h1
	adc	h2
	sta	lo
	lda	#0
	adc	#0
	sta	hi
	clc
	lda	lo
	adc	al
	sta	lo
	lda	hi
	adc	#0
	sta	hi
	; N: bit 7 of the sum; V: the signed sum outside -128..127, that is
	; its high byte not the sign extension of its low byte.
	lda	lo
	and	#$80
	ora	expf
	sta	expf
	clc
	lda	h1
	adc	h2
	sta	shi		; the low byte, for now
	lda	x1
	adc	x2
	tax
	clc
	lda	shi
	adc	al
	txa
	adc	#0
	sta	shi
	lda	lo
	asl	a
	lda	#0
	adc	#$FF
	eor	#$FF		; the sign extension of the low byte
	cmp	shi
	beq	adc3
	lda	expf
	ora	#$40
	sta	expf
adc3	lda	hi
	bne	adc4
	lda	lo
	cmp	#$A0
	bcc	adc5
adc4	clc
	lda	lo
	adc	#$60
	sta	lo
	lda	hi
	adc	#0
	sta	hi
adc5	lda	lo
	sta	expa
	lda	hi
	beq	adc6
	lda	expf
	ora	#$01
	sta	expf
adc6	lda	cmos
	beq	adc7
	jsr	nzofa
adc7	jsr	setc
	lda	n1
	sed
	adc	n2
	php
	cld
	sta	gota
	pla
	sta	gotp
	jmp	compare

; SBC: the low digit less 6 and borrowing $10 when below zero, the high
; digits with that low digit, less $60 when the whole is below zero. The
; flags are those of the binary subtraction.
trysbc	lda	#1
	sta	op
	jsr	setc
	lda	n1
	sbc	n2
	php
	pla
	and	#$C3
	sta	expf
	lda	n1
	and	#$0F
	sta	al
	lda	n2
	and	#$0F
	sta	h2
	sec
	lda	al
	sbc	h2
	ldx	cin
	bne	sbc1
	sec
	sbc	#1
sbc1	sta	rawlo
	ldx	cmos
	bne	sbcc
	lda	rawlo
	bpl	sbc2
	sec
	sbc	#$06
	and	#$0F
	sec
	sbc	#$10
sbc2	sta	al
	jsr	highs
	sec
	lda	h1
	sbc	h2
	sta	lo
	lda	#0
	sbc	#0
	sta	hi
	lda	al
	asl	a
	lda	#0
	adc	#$FF
	eor	#$FF		; the sign extension of al
	sta	x1
	clc
	lda	lo
	adc	al
	sta	lo
	lda	hi
	adc	x1
	bpl	sbc3
	sec
	lda	lo
	sbc	#$60
	sta	lo
sbc3	lda	lo
	sta	expa
sbcrun	jsr	setc
	lda	n1
	sed
	sbc	n2
	php
	cld
	sta	gota
	pla
	sta	gotp

compare	lda	gota
	cmp	expa
	bne	bad
	lda	gotp
	and	#$C3
	cmp	expf
	bne	bad
	rts

; h1 and h2: the high digits; x1 and x2: their sign extensions.
highs	lda	n1
	and	#$F0
	sta	h1
	asl	a
	lda	#0
	adc	#$FF
	eor	#$FF
	sta	x1
	lda	n2
	and	#$F0
	sta	h2
	asl	a
	lda	#0
	adc	#$FF
	eor	#$FF
	sta	x2
	rts

; The 65C02's SBC: the binary difference, less $60 when it went below zero
; (no carry out), less 6 when the low digits did.
sbcc	jsr	setc
	lda	n1
	sbc	n2
	bcs	sbcc1
	sec
	sbc	#$60
sbcc1	ldx	rawlo
	bpl	sbcc2
	sec
	sbc	#$06
sbcc2	sta	expa
	jsr	nzofa
	jmp	sbcrun

; The 65C02's flags: C and V as found so far, N and Z those of expa.
nzofa	lda	expf
	and	#$41
	sta	expf
	lda	expa
	bne	nz1
	lda	expf
	ora	#$02
	sta	expf
	lda	expa
nz1	and	#$80
	ora	expf
	sta	expf
	rts

bad	ldx	#0
bad1	lda	op,x
	sta	outport
	cpx	#0
	bne	bad2
	lda	n1
	sta	outport
	lda	n2
	sta	outport
	lda	cin
	sta	outport
bad2	inx
	cpx	#5
	bne	bad1
fail	jmp	fail
