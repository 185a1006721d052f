; The ROM board's hello (examples/rom) written for 64tass as one program:
; the runtime, hello.s, then the library's puts, nmi, irq and putc, in the
; order orvbind places them, and the same vectors at $FFFA; the rest of the
; ROM $FF. Its image must be the one orvbind -t rom links.
	* = $8000
reset	sei
	cld
	ldx	#$ff
	txs
	inx
	txa
_page	sta	$00,x
	sta	$0100,x
	inx
	bne	_page
	ldy	#0
	ldx	#$02
	stx	$01
_more	sta	($00),y
	iny
	bne	_more
	inc	$01
	ldx	$01
	cpx	#$40
	bne	_more
	sta	$5001
	lda	#$1f
	sta	$5003
	lda	#$0b
	sta	$5002
	lda	#<$4000		; __STACKTOP: the top of RAM
	sta	$00
	lda	#>$4000
	sta	$01
	jsr	start
_wait	jmp	_wait

start	lda	#<msg
	ldx	#>msg
	jmp	puts
msg	.text	"Hello, world!"
	.byte	10,0

puts	sta	$02
	stx	$03
	ldy	#0
_next	lda	($02),y
	beq	_done
	jsr	putc
	iny
	bne	_next
	inc	$03
	jmp	_next
_done	rts

nmi	rti
irq	rti

putc	pha
_wait	lda	$5001
	and	#$10
	beq	_wait
	pla
	sta	$5000
	rts

	.fill	$fffa-*,$ff
	.word	nmi,reset,irq
