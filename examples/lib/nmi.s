; nmi: the NMI handler of the machines with vectors (nes, rom) when the
; program has none of its own: returns at once. A program's own nmi,
; declared with .globl, takes its place (the linker takes a library member
; only for a name still undefined).
	.globl	nmi

nmi	rti
