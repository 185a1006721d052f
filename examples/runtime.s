; runtime.s: the start-up module, installed as runtime.run.
;
; The linker places it first, at the base address, where the machine starts.
; It sets up the hardware stack, points the software stack pointer in $00-$01
; at __stacktop (the linker's name for the top of the stack area above the
; program), calls the program's start routine and ends the run with BRK.
	.globl	start,__stacktop

sp	=	$00		; software stack pointer, low byte first

	ldx	#$FF		; hardware stack: all of page one
	txs
	lda	#__stacktop\
	sta	sp
	lda	#__stacktop^
	sta	sp+1
	jsr	start
	brk
