; options dialect=gas
	.text
	bra	w1
	beq	w2
	move.w	w1+2,d0
	lea	w2,a0
w1:	nop
	.weak	w1
	bra	w1
	jbsr	w1
	move.l	w1,d1
w2:	rts
	.weak	w2
