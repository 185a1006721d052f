; runtime.s for the ROM board, installed as rom/runtime.run.
;
; The board: ROM at $8000-$FFFF, RAM at $0000-$3FFF, a 6551 ACIA at $5000.
; The linker places the runtime first, at $8000, and its fixed block puts
; the vectors at $FFFA: RESET comes here, NMI and IRQ go to the program's
; nmi and irq (the library's, which return at once, when the program has
; none). Here it masks interrupts, sets the stack, clears the 16 KiB of
; RAM, sets the ACIA to 19200 baud, 8 bits, no parity, points the software
; stack pointer in $00-$01 at __stacktop (the top of RAM) and calls the
; program's start routine. When start returns, the board waits in a loop.
	.globl	start,nmi,irq,__stacktop

sp	=	$00		; software stack pointer, low byte first
ptr	=	$00		; the RAM being cleared, before it is the stack pointer
acia	=	$5000		; data; then status, command, control

reset	sei
	cld
	ldx	#$FF
	txs
	inx			; X = 0
	txa
@page	sta	$00,x		; zero page and the stack first
	sta	$0100,x
	inx
	bne	@page
	ldy	#0		; then $0200-$3FFF, a page at a time
	ldx	#$02
	stx	ptr+1
@more	sta	(ptr),y
	iny
	bne	@more
	inc	ptr+1
	ldx	ptr+1
	cpx	#$40
	bne	@more
	sta	acia+1		; the ACIA reset
	lda	#$1F		; 19200 baud, 8 bits, 1 stop bit
	sta	acia+3
	lda	#$0B		; no parity, no echo, no interrupts
	sta	acia+2
	.include "../lib/vectors.inc"
