// The instructions the 68010 added, assembled by da-zo and by
// m68k-linux-gnu-as -m68010 and compared byte for byte.
	movec vbr,d0
	movec sfc,a1
	movec dfc,d7
	movec usp,a3
	movec d1,vbr
	movec a0,sfc
	movec sp,usp
	moves.b d0,(a0)
	moves.w (a1)+,d2
	moves.l a3,(100,a2)
	moves.l -(a4),a5
	moves.w d6,0x1234.w
	moves.l 0x12345678.l,d1
	rtd #-4
	rtd #0x100
	bkpt #0
	bkpt #7
	move ccr,d0
	move ccr,(a1)
	move.w d0,d1
	lea (10,a1,d2.w),a3
