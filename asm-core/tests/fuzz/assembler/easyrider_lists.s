; options dialect=easyrider
	movem.l	d0-d3/a0-a2,-(a7)
	movem.l	(a7)+,d0-d3/a0-a2
	rts
