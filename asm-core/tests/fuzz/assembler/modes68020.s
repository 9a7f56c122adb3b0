; options dialect=vasm cpu=2 fpu=1
	mc68020
	move.l	(8,pc,d1.w*4),d0
	move.l	([4,a0,d1.w*2],8),d0
	move.l	([a0],d1.l*8,16),d2
	move.l	(zpc,d0.l),d3
	move.l	([label.w,a1]),d2
	bfextu	d0{#4:8},d1
	bfins	d2,(a0){d1:d2}
	cas2.l	d0:d1,d2:d3,(a0):(a1)
	divs.l	d0,d1:d2
	mulu.l	(a0),d3
	chk2.w	(a1),d4
	cmp2.b	label,d5
	pack	-(a0),-(a1),#4
	extb.l	d0
	rtd	#8
	fmove.x	fp0,fp1
	fmovem.x	fp0-fp3/fp7,-(sp)
	fmove.l	fpcr,d0
	fadd.d	#1.5,fp2
	fsincos.x	fp0,fp1:fp2
label:	dc.w	0
