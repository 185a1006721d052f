; functional.s: a self-checking program in the manner of the usual 6502
; test images. Linked at $0400 and loaded raw at $0000 with the BRK vector
; at $FFFE pointing to $0403, it starts at $0400 and ends in a jump to
; itself at $0406 when every check passes. A failed check is a branch or
; jump to itself anywhere else: its address names the check.
	.globl	start

; Page zero.
zfirst	=	$00		; with zlast: a pointer across the end of page zero
zlast	=	$FF
opnd	=	$10		; the operand of the table-driven checks
save	=	$11
ptr	=	$12		; a pointer to data
count	=	$14
brkcnt	=	$15

data	=	$0200		; scratch memory, $0200-$0310
cross	=	$32FF		; $32FF,X with X > 0 crosses into $3300
wrong	=	$3300		; where JMP ($xxFF) would go without the wrap

start	jmp	main		; $0400
	jmp	irq		; $0403: the BRK vector
success	jmp	success		; $0406

main	cld
	ldx	#$FF
	txs
	lda	#0
	sta	brkcnt

; Loads and transfers set N and Z from the value; TXS sets no flag.
	lda	#$FF
	pha
	plp			; every flag set
	lda	#0
	bne	*
	bmi	*
	ldx	#$80
	beq	*
	bpl	*
	ldy	#$01
	beq	*
	bmi	*
	bcc	*		; C and V are left alone
	bvc	*
	tya
	tax			; X = $01
	dex
	bne	*
	ldx	#$80
	ldy	#$00
	txs			; no flags: Z and not N, from LDY
	bne	*
	bmi	*
	tsx			; N from $80
	bpl	*
	beq	*
	cpx	#$80
	bne	*
	ldx	#$FF
	txs
	lda	#$00
	pha
	plp			; every flag clear: PHP pushes B and bit 5
	php
	pla
	cmp	#$30
	bne	*

; Flag instructions.
	sec
	bcc	*
	clc
	bcs	*
	lda	#$00
	pha
	plp
	sed
	php
	pla
	cmp	#$38
	bne	*
	lda	#$00
	pha
	plp
	sei
	php
	pla
	cmp	#$34
	bne	*
	lda	#$FF
	pha
	plp
	cld
	cli
	clc
	clv
	php
	pla
	cmp	#$B2
	bne	*
	lda	#$40
	pha
	plp
	bvc	*
	clv
	bvs	*

; ADC and SBC, binary and decimal: each row is the opcode (0 ADC, 1 SBC),
; P before, A, the operand, A after and P after as PHP pushes it.
	ldx	#0
arith	lda	arows+3,x
	sta	opnd
	lda	arows+1,x
	pha
	lda	arows+2,x
	plp
	ldy	arows,x
	bne	dosbc
	adc	opnd
	jmp	arithck
dosbc	sbc	opnd
arithck	php
	cld
	cmp	arows+4,x
	bne	*
	pla
	cmp	arows+5,x
	bne	*
	txa
	clc
	adc	#6
	tax
	cpx	#arowsend-arows
	bne	arith

; CMP: C from the unsigned compare, N and Z from the difference, V kept.
	ldx	#0
compare	lda	crows+1,x
	sta	opnd
	lda	#$C3
	pha
	lda	crows,x
	plp
	cmp	opnd
	php
	pla
	cmp	crows+2,x
	bne	*
	inx
	inx
	inx
	cpx	#crowsend-crows
	bne	compare
	ldx	#$40
	cpx	#$41
	bcs	*
	bpl	*
	cpx	#$40
	bne	*
	bcc	*
	ldy	#$80
	cpy	#$7F
	bcc	*
	bmi	*
	beq	*
	lda	#$7F
	sta	opnd
	ldy	#$7F
	cpy	opnd
	bne	*
	ldx	#$00
	cpx	opnd
	bcs	*

; BIT: N and V from memory, Z from A AND memory, A and C kept.
	lda	#$C0
	sta	opnd
	sta	data
	lda	#$3F
	sec
	bit	opnd
	bne	*
	bpl	*
	bvc	*
	bcc	*
	cmp	#$3F
	bne	*
	lda	#$00
	sta	data+1
	lda	#$01
	bit	data+1
	bne	*
	bmi	*
	bvs	*
	lda	#$40
	bit	data
	beq	*

; Shifts and rotates, on A and on memory in each mode.
	sec
	lda	#$01
	ror	a		; C in at the top, bit 0 out
	bcc	*
	bpl	*
	cmp	#$80
	bne	*
	rol	a		; $80 with C: bit 7 out, C in at the bottom
	bcc	*
	cmp	#$01
	bne	*
	clc
	rol	a
	cmp	#$02
	bne	*
	lda	#$81
	asl	a
	bcc	*
	cmp	#$02
	bne	*
	lsr	a
	bcs	*
	lsr	a
	bcc	*
	bne	*
	lda	#$81
	sta	opnd
	sta	data
	sta	data+$10
	sec
	ror	opnd		; $C0, C set
	bcc	*
	ldx	#$10
	rol	data,x		; $03, C set
	bcc	*
	clc
	ror	data		; $40, C set
	bcc	*
	asl	opnd		; $80, C set
	bcc	*
	lda	opnd
	cmp	#$80
	bne	*
	lda	data
	cmp	#$40
	bne	*
	lda	data+$10
	cmp	#$03
	bne	*
	ldx	#$01
	lsr	opnd-1,x	; $40, C clear
	bcs	*
	lda	opnd
	cmp	#$40
	bne	*
	sec
	rol	data+$0F,x	; $07 from $03
	lda	data+$10
	cmp	#$07
	bne	*

; INC and DEC wrap around, set N and Z, and leave C alone.
	lda	#$FF
	sta	opnd
	sta	data
	clc
	inc	opnd
	bne	*
	bcs	*
	inc	data
	bne	*
	dec	opnd
	beq	*
	bpl	*
	ldx	#$10
	lda	#$7F
	sta	data,x
	sta	opnd,x
	inc	data,x
	bpl	*
	inc	opnd,x
	bpl	*
	lda	data+$10
	cmp	#$80
	bne	*
	lda	opnd+$10
	cmp	#$80
	bne	*
	dec	data
	lda	data
	cmp	#$FF
	bne	*
	ldx	#$FF
	inx
	bne	*
	dex
	bpl	*
	ldy	#$00
	dey
	cpy	#$FF
	bne	*
	iny
	bne	*

; Indexed modes in page zero wrap within it.
	lda	#$5A
	sta	$0F
	lda	#$A5
	sta	$010F		; what an index carried out of page zero would hit
	ldx	#$20
	lda	$EF,x
	cmp	#$5A
	bne	*
	ldy	#$20
	ldx	$EF,y
	cpx	#$5A
	bne	*
	ldx	#$20
	ldy	$EF,x
	cpy	#$5A
	bne	*
	lda	#$33
	ldx	#$21
	sta	$EF,x		; $10
	lda	opnd
	cmp	#$33
	bne	*
	ldy	#$22
	ldx	#$44
	stx	$EF,y		; $11
	lda	save
	cmp	#$44
	bne	*

; (zp,X): the index and the pointer's second byte wrap in page zero;
; (zp),Y with the pointer at $FF takes its high byte from $00.
	lda	#data\
	sta	zlast
	lda	#data^
	sta	zfirst
	lda	#$66
	sta	data
	lda	#$77
	sta	data+$12
	ldx	#$10
	lda	($EF,x)		; the pointer at $FF, $00
	cmp	#$66
	bne	*
	ldy	#$12
	lda	(zlast),y
	cmp	#$77
	bne	*
	lda	#data+$F0\
	sta	ptr
	lda	#data+$F0^
	sta	ptr+1
	lda	#$88
	sta	data+$110	; (ptr),Y with Y = $20 crosses a page
	ldy	#$20
	lda	(ptr),y
	cmp	#$88
	bne	*
	lda	#$99
	sta	(ptr),y
	lda	data+$110
	cmp	#$99
	bne	*
	ldx	#$02
	lda	#$12
	sta	(ptr-2,x)
	lda	data+$F0
	cmp	#$12
	bne	*

; Absolute indexing crosses pages and wraps at $FFFF.
	lda	#$21
	sta	cross+$10
	ldx	#$10
	lda	cross,x
	cmp	#$21
	bne	*
	lda	#$4B
	sta	$02
	ldy	#$03
	lda	$FFFF,y		; $0002
	cmp	#$4B
	bne	*
	lda	$FFFE		; the vector as the file gave it
	cmp	#start+3\
	bne	*
	ldx	$FFFF
	cpx	#start+3^
	bne	*

; JMP ($xxFF) takes the target's high byte from $xx00.
	lda	#jmpok\
	sta	data+$FF
	lda	#jmpok^
	sta	data
	lda	#wrong^		; read from $xx00 of the next page, a wrong target
	sta	data+$100
	lda	#wrong\
	sta	ptr
	lda	#wrong^
	sta	ptr+1
	ldy	#jmpok\
	lda	#$02		; that stops the run as an undocumented opcode
	sta	(ptr),y
	jmp	(data+$FF)
trap1	jmp	trap1
jmpok	lda	#jmpok2\
	sta	data+$40
	lda	#jmpok2^
	sta	data+$41
	jmp	(data+$40)
trap2	jmp	trap2

; JSR pushes the address of its last byte, high byte first; RTS adds one.
jmpok2	tsx
	stx	save
jsrat	jsr	sub
	jmp	rtsok
trap3	jmp	trap3
sub	tsx
	lda	$0101,x
	cmp	#jsrat+2\
	bne	*
	lda	$0102,x
	cmp	#jsrat+2^
	bne	*
	inx
	inx
	cpx	save
	bne	*
	rts
rtsok	tsx
	cpx	save
	bne	*

; The stack wraps within page one.
	ldx	#$00
	txs
	lda	#$5A
	pha			; at $0100; S becomes $FF
	tsx
	cpx	#$FF
	bne	*
	lda	$0100
	cmp	#$5A
	bne	*
	lda	#$00
	pla			; from $0100 again
	cmp	#$5A
	bne	*
	tsx
	bne	*
wrapat	jsr	wrapsub		; pushes to $0100 and $01FF
	jmp	wrapok
wrapsub	lda	$0100
	cmp	#wrapat+2^
	bne	*
	lda	$01FF
	cmp	#wrapat+2\
	bne	*
	rts
wrapok	ldx	#$FF
	txs

; BRK goes through the vector: it pushes its address plus two and P with
; B and bit 5, sets I, keeps D; RTI restores P without B and returns to
; the pushed address itself.
	ldx	#$00
	lda	#$09		; D and C
	pha
	plp
brkat	brk
	.byte	$02		; skipped: an undocumented opcode if it ran
	inx			; RTI comes back here
	php
	cpx	#$01
	bne	*
	pla
	cmp	#$39		; I clear again, D and C as before
	bne	*
	lda	brkcnt
	cmp	#$01
	bne	*
	cld

; Branches reach 127 bytes forward and 128 back.
	clc
	bcc	fwd
	.blkb	127		; zeros: BRK, whose handler fails, if they ran
fwd	jmp	bwdsrc
bwdtgt	jmp	bwdok
	.blkb	122
bwdsrc	sec
	bcs	bwdtgt
trap4	jmp	trap4
bwdok

; A last RTI loads P = $FF less B and returns to success exactly.
	lda	#success^
	pha
	lda	#success\
	pha
	lda	#$FF
	pha
	rti

; The BRK handler: checks the pushed bytes and the P it runs with.
irq	php
	pla
	cmp	#$3D		; I set, D kept
	bne	*
	stx	save
	tsx
	lda	$0101,x
	cmp	#$39		; B and bit 5 pushed
	bne	*
	lda	$0102,x
	cmp	#brkat+2\
	bne	*
	lda	$0103,x
	cmp	#brkat+2^
	bne	*
	inc	brkcnt
	ldx	save
	rti

arows	.byte	0,$00,$50,$10,$60,$30
	.byte	0,$00,$50,$50,$A0,$F0
	.byte	0,$00,$50,$90,$E0,$B0
	.byte	0,$00,$50,$D0,$20,$31
	.byte	0,$00,$D0,$10,$E0,$B0
	.byte	0,$00,$D0,$50,$20,$31
	.byte	0,$00,$D0,$90,$60,$71
	.byte	0,$00,$D0,$D0,$A0,$B1
	.byte	0,$01,$FF,$00,$00,$33
	.byte	0,$01,$7F,$00,$80,$F0
	.byte	0,$00,$80,$FF,$7F,$71
	.byte	0,$00,$00,$00,$00,$32
	.byte	1,$01,$50,$F0,$60,$30
	.byte	1,$01,$50,$B0,$A0,$F0
	.byte	1,$01,$50,$70,$E0,$B0
	.byte	1,$01,$50,$30,$20,$31
	.byte	1,$01,$D0,$F0,$E0,$B0
	.byte	1,$01,$D0,$B0,$20,$31
	.byte	1,$01,$D0,$70,$60,$71
	.byte	1,$01,$D0,$30,$A0,$B1
	.byte	1,$01,$00,$01,$FF,$B0
	.byte	1,$00,$00,$00,$FF,$B0
	.byte	1,$01,$80,$01,$7F,$71
	.byte	1,$01,$05,$05,$00,$33
	.byte	0,$08,$19,$01,$20,$38	; decimal from here on
	.byte	0,$08,$99,$01,$00,$B9
	.byte	0,$09,$58,$46,$05,$F9
	.byte	0,$08,$0F,$0F,$14,$38
	.byte	0,$09,$79,$00,$80,$F8
	.byte	0,$09,$89,$76,$66,$3B
	.byte	0,$08,$80,$FA,$E0,$B9
	.byte	0,$08,$2F,$4F,$74,$38
	.byte	0,$09,$FF,$FF,$55,$B9
	.byte	1,$09,$00,$01,$99,$B8
	.byte	1,$09,$46,$12,$34,$39
	.byte	1,$09,$0A,$00,$0A,$39
	.byte	1,$08,$00,$00,$99,$B8
	.byte	1,$09,$20,$0F,$1B,$39
	.byte	1,$09,$10,$01,$09,$39
	.byte	1,$09,$00,$99,$01,$38
arowsend

crows	.byte	$40,$41,$F0
	.byte	$40,$40,$73
	.byte	$40,$3F,$71
	.byte	$80,$01,$71
	.byte	$01,$80,$F0
	.byte	$00,$FF,$70
	.byte	$FF,$00,$F1
crowsend
