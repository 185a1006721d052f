; The C64 hello written for 64tass as one program, with the same BASIC line:
; the runtime, hello.s, then the library's puts and putc, in the order
; orvbind places them. Its PRG must be the one orvbind -t c64 links.
	* = $0801
	.word	next		; 10 SYS 2061
	.word	10
	.byte	$9e
	.text	"2061"
	.byte	0
next	.word	0
	lda	#<bss		; __BSS: no uninitialised data, so the end of
	sta	$22		; the program
	lda	#>bss
	sta	$23
	ldy	#0
_clear	lda	$22
	cmp	#<bss		; __BSSEND, the same
	bne	_zero
	lda	$23
	cmp	#>bss
	beq	_done
_zero	tya
	sta	($22),y
	inc	$22
	bne	_clear
	inc	$23
	bne	_clear
_done	lda	#14
	jsr	$ffd2
	jsr	start
	rts

start	lda	#<msg
	ldx	#>msg
	jmp	puts
msg	.text	"Hello, world!"
	.byte	10,0

puts	sta	$22
	stx	$23
	ldy	#0
_next	lda	($22),y
	beq	_done
	jsr	putc
	iny
	bne	_next
	inc	$23
	jmp	_next
_done	rts

putc	pha
	txa
	pha
	tya
	pha
	tsx
	lda	$0103,x
	cmp	#10
	bne	_letter
	lda	#13
	bne	_out
_letter	cmp	#'A'
	bcc	_out
	cmp	#'Z'+1
	bcc	_upper
	cmp	#'a'
	bcc	_out
	cmp	#'z'+1
	bcs	_out
	and	#$df
	bne	_out
_upper	ora	#$80
_out	jsr	$ffd2
	pla
	tay
	pla
	tax
	pla
	rts
bss
