; options dialect=devpac3
start:	move.l	d0,d1
	move.w	a0,d2
	move.b	(a0),d3
	move.l	(a1)+,d4
	move.w	-(a2),d5
	move.l	8(a3),d6
	move.w	-2(a4,d0.w),d7
	move.l	4(a5,a1.l),(a6)
	move.w	start(pc),d0
	move.l	start(pc,d1.w),d1
	move.w	$1234.w,d2
	move.l	$12345678.l,d3
	move.l	#$7fffffff,d4
	move.w	#-1,(a0)+
	move.w	sr,d0
	move.w	d0,ccr
	move.l	a0,usp
	lea	start(pc),a0
	pea	(a1)
	movem.l	d0-d7/a0-a6,-(sp)
	movem.w	(sp)+,d0/d2/a3
	moveq	#-128,d0
	addq.l	#8,a0
	subx.b	-(a0),-(a1)
	abcd	d0,d1
	exg	d0,a0
	dbf	d0,start
	bcc.s	start
	bsr.w	start
	trap	#15
	link	a6,#-16
	unlk	a6
	rts
