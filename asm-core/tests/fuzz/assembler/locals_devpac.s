; options dialect=devpac3
main:	moveq	#3,d0
.loop:	subq.w	#1,d0
	bne.s	.loop
	bra.s	.done
.done:	rts
other:	bra.s	.loop
.loop:	nop
	rts
