; options dialect=vasm cpu=3 fpu=1
start:	pmove	tc,(a0)
	pmove	(8,a1),crp
	pmovefd	(a2),srp
	pmove	mmusr,-(a3)
	pmove	psr,([4,a0],d1.l*4,8)
	ploadr	#1,(a0)
	ploadw	d0,start
	ptestr	sfc,(a0),#7,a1
	ptestw	#2,(4,a0,d1.w*2),#0
	pflush	#3,#5
	pflush	dfc,#1,(a0)
	pflusha
	ptest	#1,(a0),#1
	pvalid	val,(a0)
	pmove	(a0),drp
	bra	start
