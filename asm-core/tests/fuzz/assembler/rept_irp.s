; options dialect=vasm
n	set	0
	rept	4
	dc.b	n
n	set	n+1
	rept	2
	dc.w	n*2
	endr
	endr
	irp	r,d0,d1,a2
	move.l	\r,-(sp)
	endr
	irpc	c,"hi!"
	dc.b	'\c'
	endr
