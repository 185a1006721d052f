; runtime.s for the NES, installed as nes/runtime.run.
;
; The linker places it first, at $8000 ($C000 for a cartridge of one PRG
; bank), and its fixed block puts the vectors at $FFFA: RESET comes here,
; NMI and IRQ go to the program's nmi and irq (the library's, which return
; at once, when the program has none). Here it masks interrupts, silences
; the APU's IRQs, turns the PPU's NMI and rendering off, waits for the PPU
; to warm up (two vertical blanks), clears the 2 KiB of RAM, sets the
; stack, points the software stack pointer in $00-$01 at __stacktop (the
; top of RAM) and calls the program's start routine. When start returns,
; the NES waits in a loop.
	.globl	start,nmi,irq,__stacktop

sp	=	$00		; software stack pointer, low byte first
ppuctrl	=	$2000
ppumask	=	$2001
ppustat	=	$2002
dmcfreq	=	$4010
apuframe =	$4017

reset	sei
	cld
	ldx	#$40
	stx	apuframe	; no frame IRQ from the APU
	ldx	#$FF
	txs
	inx			; X = 0
	stx	ppuctrl		; no NMI
	stx	ppumask		; nothing drawn
	stx	dmcfreq		; no IRQ from the DMC
	bit	ppustat		; the vertical blank flag cleared
@vbl1	bit	ppustat		; the first vertical blank
	bpl	@vbl1
	txa
@clear	sta	$00,x		; the RAM, $0000-$07FF, to zero
	sta	$0100,x
	sta	$0200,x
	sta	$0300,x
	sta	$0400,x
	sta	$0500,x
	sta	$0600,x
	sta	$0700,x
	inx
	bne	@clear
@vbl2	bit	ppustat		; the second: the PPU is ready
	bpl	@vbl2
	.include "../lib/vectors.inc"
