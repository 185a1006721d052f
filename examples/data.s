; data.s: the tables of the calc program, a module of its own.
	.globl	pairs,pairsize,opnames,title

title	.byte	"sums, differences, products, quotients",0

; Pairs of numbers; a pair whose second number is zero ends the table.
pairs	.word	$1234,$0010
	.word	$0012,$0034
	.word	$00FF,$00FF
	.word	$FFFF,$8001
	.word	1000,7
	.word	0,0
pairsend
pairsize	=	pairsend-pairs	; its size in bytes, end mark included

; The operators' names, in the order calc.s indexes them.
opnames	.word	plus,minus,times,over
plus	.byte	"+",0
minus	.byte	"-",0
times	.byte	"*",0
over	.byte	"/",0
