; options dialect=vasm cpu=6 fpu=1
	mov3q	#3,d0
	mvs.b	(a0),d1
	mvz.w	d2,d3
	mac.w	d0,d1,<<
	move.l	d0,(a0)
	rts
