; options dialect=gas cpu=4 fpu=1
	.text
start:
	fmove.x	#1.5,fp0
	fmove	#2,fp1
	fadd.d	#-0.5,fp1
	fmove.p	#-123.25,fp2
	fmove.p	fp2,(a0),#-3
	fmove.p	fp2,(a0),d1
	fmove.b	#255,fp3
	fmovel	d0,fp4
	fsincos.x	fp0,fp1:fp2
	ftst	fp5
	fmovem.x	fp0-fp3,-(sp)
	fmovem.x	(sp)+,fp0-fp3
	fmovem.l	fpcr/fpsr,(a0)
	fmove.l	#0,fpsr
	fmovecr	#0x0f,fp0
	fsave	-(sp)
	frestore	(sp)+
	fnop
	fsgt	d3
	fdbne	d2,start
	ftrapeq.w	#5
	fbeq	later
	fbngle.l	start
	fmove	#{0x3fff0000,0x80000000,0},fp0
	.space	40000
later:
	fbne	start
	rts
