#!/bin/sh
# The workspace the client tests open: main.s includes defs.inc and calls
# putc, which lib/putc.s defines; cpu.s is for the 65c02.
# usage: workspace.sh DIR
set -e
mkdir -p "$1/lib"
cd "$1"
printf '%s\n' \
    '; main: prints msg through putc' \
    '	.globl	start,putc' \
    '	.include "defs.inc"' \
    'start	ldx	#0' \
    '@loop	lda	msg,x' \
    '	beq	@done' \
    '	jsr	putc' \
    '	inx' \
    '	bne	@loop' \
    '@done	setptr	ptr,msg' \
    '	ldx #count - 1' \
    '	lda	#<msg' \
    '	rts' \
    'msg	.byte	"Hi",0' >main.s
printf '%s\n' \
    'count = 3' \
    'ptr = $10' \
    '	.macro	setptr	zp,addr' \
    '	lda	#addr\' \
    '	sta	zp' \
    '	lda	#addr^' \
    '	sta	zp+1' \
    '	.endm' >defs.inc
printf '%s\n' \
    '	.globl	putc,flush' \
    'putc	sta	$F001' \
    '	jsr	flush' \
    '	rts' >lib/putc.s
printf '%s\n' \
    '	.cpu	65c02' \
    'clear	stz	$20' \
    '	bra	clear' \
    '	' >cpu.s
