; options dialect=lattice
	section	text,code
	xdef	_f
_f:	link	a5,#0
	move.l	8(a5),d0
	unlk	a5
	rts
	section	__MERGED,data
_v:	dc.l	_f
