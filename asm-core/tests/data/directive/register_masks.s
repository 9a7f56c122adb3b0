; options dialect=vasm
* PUSH and POP of registers and lists are one MOVEM on the stack; REG
* gives the same mask as a number.
	push	d0-d2/a3
	push	d0,a3,sp
	pop	d0,a3
	pop	d1-d2/a6
	push	(a0)
	pop	d5
regs	reg	d0-d2/a3
more	reg	d1,a3,sp
	dc.w	regs,more
	movem.l	regs,-(sp)
