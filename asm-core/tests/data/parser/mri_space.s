; dialect mri
	space	16
	move.l	fp,d0
	xdef	a1b2
	ifeq	1-1
	nop
	endc
