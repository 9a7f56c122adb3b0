; options dialect=gas cpu=0
	movec d0,vbr
	bfextu d0{1:2},d1
	mulu.l d0,d1
	chk.l d1,d0
	link.l a6,#-8
	extb.l d0
	bra.l next
	move ccr,d0
	tst.l (100,pc)
	cmpi.w #5,(10,pc)
	move.w ccr,(a1)
	rtd #4
next:	mulu.w d0,d1
	move.l (a0,d1.l*4),d0
	move.w (40000,a0),d0
	move.w (-32768,a0),d0
