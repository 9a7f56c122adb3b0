; options dialect=mri
	space	16
	move.l	fp,d0
	xdef	a1b2
	ifeq	1-1
	nop
	endc
loop	movem.l	d0/a0-a1,-(sp)
	move.l	([a1]),d1
	bra	loop
	section	data,data
	dc.l	1
