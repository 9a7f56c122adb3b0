; options dialect=vasm warn
	push	d0-d2/a0
	pop	d3/a2
	pushall
	popall
	bfextu	d0{#4:8},d1
	bfset	(a0){d1:d2}
	move.l	d0,,d1
	move.l	d0,d1 {3:4}
	fmove.x	#{$3f800000},fp0
	fmove.x	#{1,2,3,4},fp0
	move.l	#{1},d0
	fmovem.x	fp0-fp3/fp7,-(sp)
	fmove.l	fpcr/fpsr,d0
	cas2.l	d0:d1,d2:d3,(a0):(d1)
	move.l	(a0,d0*3),d1
	move.l	[a0],d1
	move.l	([a0]),d1
	move.l	([8,pc,d1]),d2
	move.l	([label.w,a1]),d2
	move.l	([a0,d0,4]),d3
	move.l	([8,a0],d1),d4
	move.l	(table,d0.w),d1
	move.l	(d0.w,table),d1
	move.l	(8,za9,d0),d1
	move.l	(8,123),d1
	move.l	(,a0),d1
	move.l	($1234).w,d0
	move.l	label.l,d0
	move.l	label.s,d0
	move.l	(a+b)*2(a0),d0
	move.l	4(d0,a1),d0
	move.l	-(a0),(a1)+
	move.l	d0-3,d1
	movem.l	d6-a1/sp,-(sp)
	movem.l	d5-d2,-(sp)
	move.l	sp,usp
	move.l	#1 *2,d0
	dc.w	4 -1
	dc.l	!
	dc.w	(a<>b),(a=b),(1<2)
	dc.w	(a<b<c)
	mac.w	d0,d1,<<
	move.l	\1+,d0
	bra	1b
