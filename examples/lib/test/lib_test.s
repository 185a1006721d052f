; lib_test.s: the unit tests of the default library's routines, which
; `orvsim --test` runs (see the Makefile beside it).
	.include "test.inc"
	.include "../args.inc"
	.globl	putc,puts,puthex,puthexw,mul16,div16,memcpy
	.bss	result,2		; in RAM also where the code is in ROM
	.bss	buffer,520

; ADDR := the word VALUE (#n), through A and X.
	.macro	setw	addr,value
	ldax	value
	sta	addr
	stx	addr+1
	.endm

; The output, where orvsim shows it: not on the NES, whose putc writes to
; the PPU (orva -DNO_OUTPUT leaves these tests out).
	.ifndef	NO_OUTPUT
	.globl	TEST_PUTC,TEST_PUTS,TEST_PUTS_EMPTY,TEST_PUTS_LONG
TEST_PUTC
	lda	#'A'
	ldx	#1
	ldy	#2
	jsr	putc
	assert_output "A"
	assert_a #'A'		; keeps A, X and Y
	assert_x #1
	assert_y #2
	rts

TEST_PUTS
	ldax	#hello
	jsr	puts
	assert_output "hello"
	rts

TEST_PUTS_EMPTY
	ldax	#empty
	jsr	puts
	assert_output ""
	rts

; A string longer than a page: puts moves on to the next page.
TEST_PUTS_LONG
	ldax	#long
	jsr	puts
	assert_output "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef!"
	rts

	.globl	TEST_PUTHEX,TEST_PUTHEXW
TEST_PUTHEX
	lda	#$09
	jsr	puthex
	lda	#$A0
	jsr	puthex
	lda	#$FF
	ldx	#7
	jsr	puthex
	assert_output "09A0FF"
	assert_x #7
	rts

TEST_PUTHEXW
	ldax	#$1E2F
	jsr	puthexw
	assert_output "1E2F"
	assert_x #$1E		; keeps X
	rts

	.endc

	.globl	TEST_MUL16,TEST_MUL16_WRAPS,TEST_MUL16_BUDGET
TEST_MUL16
	setw	arg2,#300
	ldax	#211
	jsr	mul16
	sta	result
	stx	result+1
	assert_word result,#63300
	assert_word arg2,#0	; the second factor ends as 0
	rts

; Only the low 16 bits of the product come back.
TEST_MUL16_WRAPS
	setw	arg2,#$100
	ldax	#$1234
	jsr	mul16
	sta	result
	stx	result+1
	assert_word result,#$3400
	rts

; The slowest case, every bit of the second factor set.
TEST_MUL16_BUDGET
	setw	arg2,#$FFFF
	ldax	#$FFFF
	cycles_begin
	jsr	mul16
	assert_cycles_at_most 900
	assert_a #$01		; $FFFF * $FFFF = $FFFE0001
	assert_x #$00
	rts

	.globl	TEST_DIV16,TEST_DIV16_BY_ZERO,TEST_DIV16_BIG
TEST_DIV16
	setw	arg2,#7
	ldax	#1000
	jsr	div16
	sta	result
	stx	result+1
	assert_word result,#142
	assert_word divrem,#6
	assert_word arg2,#7	; the divisor is kept
	rts

TEST_DIV16_BY_ZERO
	setw	arg2,#0
	ldax	#1234
	jsr	div16
	sta	result
	stx	result+1
	assert_word result,#$FFFF
	assert_word divrem,#1234
	rts

; A divisor over $8000: the remainder's bit 16 matters.
TEST_DIV16_BIG
	setw	arg2,#$8001
	ldax	#$FFFF
	jsr	div16
	sta	result
	stx	result+1
	assert_word result,#1
	assert_word divrem,#$7FFE
	rts

	.globl	TEST_MEMCPY,TEST_MEMCPY_PAGES,TEST_MEMCPY_NONE
TEST_MEMCPY
	setw	cpysrc,#hello
	setw	cpydst,#buffer
	ldax	#5
	jsr	memcpy
	assert_bytes buffer,hello,5
	assert_mem buffer+5,#0	; no byte more
	rts

; Two pages and three bytes: the whole pages first, then the rest.
TEST_MEMCPY_PAGES
	setw	cpysrc,#long
	setw	cpydst,#buffer
	ldax	#515
	jsr	memcpy
	assert_bytes buffer,long,515
	assert_mem buffer+515,#0
	rts

TEST_MEMCPY_NONE
	setw	cpysrc,#hello
	setw	cpydst,#buffer
	ldax	#0
	jsr	memcpy
	assert_mem buffer,#0
	rts

hello	.null	"hello"
empty	.byte	0
long	.rept	4
	.byte	"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
	.endr
	.null	"!"
