; options dialect=devpac3
	move.w	(8,a0,d1.w*2),(a1)
	move.l	(-4,pc),d0
	tst.b	(pc)
	move.l	(a0,d0.l),d1
	move	sr,d0
	fmove.x	fp1,fp2
	move.l	(4+2)(a0),d0
	move.l	(4+2),d0
	move.l	-8(a6),d0
	move.l	#-(1+2)*3,d0
a: b:	nop
.loc	bra.s	.loc
