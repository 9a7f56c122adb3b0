; options dialect=rmac
	.text
start::	moveq	#0,d0
.l1:	addq.w	#1,d0
	cmp.w	#10,d0
	bne	.l1
	.if	^^defined start
	nop
	.endif
	.rept	2
	nop
	.endr
	rts
