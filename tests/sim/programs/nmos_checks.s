; nmos_checks.s: a self-checking program for the simulator. Every check
; calls check with the A and P (as PHP pushes it, B and bit 5 set) that it
; expects in the two bytes after the JSR. A failed check ends the run with
; its number as the exit status through the exit port; when all pass, the
; program prints "ok" and halts by jumping to itself.
	.globl	start

outport	=	$F001
exitport =	$F002
ptr	=	$F0		; check's pointer to its expected bytes
gota	=	$F2
gotp	=	$F3
savex	=	$F4
savey	=	$F5
testno	=	$F6
brkp	=	$E0		; P pushed by BRK, as the handler found it
brkn	=	$E1		; times the handler ran
zptr	=	$20		; a pointer to table
wrap	=	$02FF		; JMP ($02FF) takes its high byte from $0200

start	lda	#1
	sta	testno

; Loads set N and Z.
	lda	#0
	pha
	plp
	lda	#0
	jsr	check
	.byte	$00,$32
	lda	#$80
	jsr	check
	.byte	$80,$B0
	ldx	#$7F
	txa
	jsr	check
	.byte	$7F,$30

; Binary ADC and SBC: carry and overflow.
	clc
	lda	#$50
	adc	#$50
	jsr	check
	.byte	$A0,$F0
	sec
	lda	#$50
	sbc	#$B0
	jsr	check
	.byte	$A0,$F0
	clc
	lda	#$FF
	adc	#$01
	jsr	check
	.byte	$00,$33

; Decimal ADC and SBC, N and V as the NMOS chip gives them, invalid digits.
	sed
	clc
	lda	#$19
	adc	#$01
	jsr	check
	.byte	$20,$38
	clc
	lda	#$99
	adc	#$01
	jsr	check
	.byte	$00,$B9
	sec
	lda	#$58
	adc	#$46
	jsr	check
	.byte	$05,$F9
	clc
	lda	#$0F
	adc	#$0F
	jsr	check
	.byte	$14,$38
	sec
	lda	#$00
	sbc	#$01
	jsr	check
	.byte	$99,$B8
	sec
	lda	#$46
	sbc	#$12
	jsr	check
	.byte	$34,$39
	cld

; Compares and BIT.
	lda	#$40
	cmp	#$41
	jsr	check
	.byte	$40,$B0
	ldy	#$40
	cpy	#$40
	tya			; Z from the value, C from the compare
	jsr	check
	.byte	$40,$31
	lda	#$01
	bit	bits		; N and V from memory, Z from A and memory; C kept
	jsr	check
	.byte	$01,$F3
	clv

; Shifts and rotates through the carry.
	sec
	lda	#$01
	ror	a
	jsr	check
	.byte	$80,$B1
	clc
	rol	a
	jsr	check
	.byte	$00,$33
	lda	#$81
	asl	a
	jsr	check
	.byte	$02,$31
	lsr	a
	jsr	check
	.byte	$01,$30

; The indirect modes through a pointer in page zero.
	lda	#table\
	sta	zptr
	lda	#table^
	sta	zptr+1
	ldy	#3
	lda	(zptr),y
	jsr	check
	.byte	$44,$30
	ldx	#2
	lda	(zptr-2,x)
	jsr	check
	.byte	$11,$30
	ldx	#1
	lda	table+1,x
	jsr	check
	.byte	$33,$30
	inc	table
	lda	table
	jsr	check
	.byte	$12,$30
	dec	table
	ldx	#$FF
	inx
	jsr	check
	.byte	$12,$32

; The stack.
	lda	#$A5
	pha
	lda	#0
	pla
	jsr	check
	.byte	$A5,$B0
	tsx
	txa
	pha
	tsx
	pla
	stx	savex
	sec
	sbc	savex
	jsr	check
	.byte	$01,$31

; JMP ($02FF) reads its target's high byte from $0200.
	lda	#wrapped\
	sta	wrap
	lda	#wrapped^
	sta	$0200
	lda	#$EE
	sta	$0300
	jmp	(wrap)
	brk
wrapped	lda	#$5A
	jsr	check
	.byte	$5A,$31

; BRK through the vector: B pushed, I set in the handler, RTI back to the
; second byte after the BRK.
	lda	#irq\
	sta	$FFFE
	lda	#irq^
	sta	$FFFF
	lda	#$C3
	pha
	plp
	brk
	.byte	$EA
	lda	brkp
	jsr	check
	.byte	$F3,$F1
	lda	brkn
	jsr	check
	.byte	$01,$71
	lda	#0
	sta	$FFFE
	sta	$FFFF

; All passed.
	lda	#'o
	sta	outport
	lda	#'k
	sta	outport
	lda	#10
	sta	outport
done	jmp	done

irq	pla
	sta	brkp
	pha
	inc	brkn
	rti

; check: compares A and the flags with the two bytes after the JSR; on a
; match returns behind them with A, X, Y and P as they were, else ends the
; run with the check's number.
check	php
	sta	gota
	pla
	sta	gotp
	cld			; the caller's D comes back with its P
	stx	savex
	sty	savey
	pla
	sta	ptr
	pla
	sta	ptr+1
	ldy	#1
	lda	(ptr),y
	cmp	gota
	bne	fail
	iny
	lda	(ptr),y
	cmp	gotp
	bne	fail
	clc
	lda	ptr
	adc	#2
	tax
	lda	ptr+1
	adc	#0
	pha
	txa
	pha
	inc	testno
	ldx	savex
	ldy	savey
	lda	gotp
	pha
	lda	gota
	plp
	rts
fail	lda	testno
	sta	exitport

bits	.byte	$C0
table	.byte	$11,$22,$33,$44
