; options dialect=seka
start:	move.l	#10,d0
loop:	dbf	d0,loop
	rts
tab:	dc.w	1,2,3
	blk.b	4,0
