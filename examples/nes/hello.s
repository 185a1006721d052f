; hello for the NES: writes HELLO into the middle of the name table, in
; white on black, and turns the screen on; then the runtime waits in its
; loop.
;	orva -o hello hello.s
;	orva -o font font.s
;	orvbind -r -f raw -b 0 -o font.chr font.obj
;	orvbind -t nes --chr font.chr -o hello.nes hello.obj
	.globl	start,puts

ppuctrl	=	$2000
ppumask	=	$2001
ppuscroll =	$2005
ppuaddr	=	$2006
ppudata	=	$2007

start	lda	#$3F		; the background's palette at $3F00:
	sta	ppuaddr
	lda	#$00
	sta	ppuaddr
	lda	#$0F		; black,
	sta	ppudata
	lda	#$30		; then white
	sta	ppudata
	sta	ppudata
	sta	ppudata
	lda	#$21		; row 14, column 13 of the name table at $2000
	sta	ppuaddr
	lda	#$CD
	sta	ppuaddr
	lda	#msg\
	ldx	#msg^
	jsr	puts
	lda	#0
	sta	ppuctrl		; the name table at $2000, tiles from $0000
	sta	ppuscroll	; no scrolling
	sta	ppuscroll
	lda	#$0A		; the background on, its leftmost column too
	sta	ppumask
	rts

msg	.byte	"HELLO",0
