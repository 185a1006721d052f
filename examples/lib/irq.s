; irq: the IRQ (and BRK) handler of the machines with vectors (nes, rom)
; when the program has none of its own: returns at once. A program's own
; irq, declared with .globl, takes its place.
	.globl	irq

irq	rti
