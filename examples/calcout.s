; calcout.s: output helpers of the calc program, assembled after calc.s into
; the same module, so the names of calc.s (lhs, rhs, ...) are known here.
	.globl	opnames

; Prints the current pair as "LLLL", the operator whose table index is in
; Y (0, 2, 4 or 6), "RRRR" and "=".
showpair	tya
	pha
	lda	lhs
	ldx	lhs+1
	jsr	puthexw
	pla
	tay
	lda	opnames,y	; the operator's string, from the data module
	pha
	lda	opnames+1,y
	tax
	pla
	jsr	puts
	lda	rhs
	ldx	rhs+1
	jsr	puthexw
	lda	#'=
	jmp	putc

; The second number as the second argument of mul16 and div16.
setrhs	lda	rhs
	sta	arg2
	lda	rhs+1
	sta	arg2+1
	rts

space	lda	#32
	jmp	putc

newline	lda	#10
	jmp	putc
