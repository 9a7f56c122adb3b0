; options dialect=gas cpu=6 fpu=1
	.text
start:
	fmove.d	(a0),fp0
	fdadd.d	fp1,fp2
	fsmul.s	d0,fp3
	fmove.d	fp3,(8,a1)
	fmovem.d	fp0-fp3,(a0)
	fmovem.d	(8,a1),fp4-fp7
	fmove.l	fpcr,d0
	ftst.d	fp1
	fbeq	start
	fbne.l	start
	mac.l	d0,d1,(a0)+,d2,acc1
	msac.w	d0u,d1l,<<,-(a1),a2,acc3
	move.l	acc2,d3
	movclr.l	acc0,d4
	mov3q	#-1,(a2)+
	mvz.b	#0xfe,d5
	tpf.l	#0x12345678
	bra.l	start
