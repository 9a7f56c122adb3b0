; options dialect=josy cpu=2 fpu=1
	fmove.x	fp0,fp1
	fsincos.x	fp0,fp1:fp2
	fmovem.x	fp0/fp2,-(sp)
	fbeq	.skip
	fnop
.skip:	rts
