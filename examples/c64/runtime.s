; runtime.s for the Commodore 64, installed as c64/runtime.run.
;
; The linker places it first, at $0801, where BASIC keeps its program. Its
; first twelve bytes are the BASIC line 10 SYS 2061, tokenised, so that
; LOAD"PROG",8 and RUN start the machine code behind it at 2061 ($080D).
; There it clears the uninitialised data (__BSS to __BSSEND), switches the
; screen to the character set of lower and upper case (the library prints
; ASCII in both cases), calls the program's start routine and returns to
; BASIC. It keeps $00-$01 (the 6510's port) and the zero page of BASIC and
; the KERNAL but for $22-$23, BASIC's temporary pointer.
	.globl	start,__bss,__bssend

chrout	=	$FFD2		; KERNAL: print the character in A
ptr	=	$22		; BASIC's temporary pointer, free while a program runs

	.word	next		; the line's link: where the next line begins
	.word	10		; its number
	.byte	$9E,"2061",0	; SYS 2061, and the end of the line
next	.word	0		; no next line: the end of the program
	lda	#__bss\		; here, at 2061: the uninitialised data to zero
	sta	ptr
	lda	#__bss^
	sta	ptr+1
	ldy	#0
@clear	lda	ptr
	cmp	#__bssend\
	bne	@zero
	lda	ptr+1
	cmp	#__bssend^
	beq	@done
@zero	tya
	sta	(ptr),y
	inc	ptr
	bne	@clear
	inc	ptr+1
	bne	@clear
@done	lda	#14		; lower and upper case
	jsr	chrout
	jsr	start
	rts			; back to BASIC's READY.
