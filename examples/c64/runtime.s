; runtime.s for the Commodore 64, installed as c64/runtime.run.
;
; The linker places it first, at $0801, where BASIC keeps its program. Its
; first twelve bytes are the BASIC line 10 SYS 2061, tokenised, so that
; LOAD"PROG",8 and RUN start the machine code behind it at 2061 ($080D).
; There it switches the screen to the character set of lower and upper
; case (the library prints ASCII in both cases), calls the program's start
; routine and returns to BASIC. It keeps $00-$01 (the 6510's port) and the
; zero page of BASIC and the KERNAL.
	.globl	start

chrout	=	$FFD2		; KERNAL: print the character in A

	.word	next		; the line's link: where the next line begins
	.word	10		; its number
	.byte	$9E,"2061",0	; SYS 2061, and the end of the line
next	.word	0		; no next line: the end of the program
	lda	#14		; here, at 2061: lower and upper case
	jsr	chrout
	jsr	start
	rts			; back to BASIC's READY.
