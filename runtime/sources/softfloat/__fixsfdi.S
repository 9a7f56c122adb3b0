; Single to signed 64-bit integer, truncating toward zero: d0:d1 = d0.
; Changes d0, d1, a0 and a1 only. The significand, value m * 2^(e-23),
; shifts right when e < 23 and left into the high long otherwise.
	xdef	__fixsfdi
	section	text
__fixsfdi:
	movem.l	d2-d3,-(sp)
	move.l	d0,a0
	move.l	d0,d2
	swap	d2
	lsr.w	#7,d2
	and.w	#$ff,d2
	sub.w	#127,d2
	bmi.s	.zero
	move.l	d0,d1
	and.l	#$7fffff,d1
	bset	#23,d1
	moveq	#0,d0
	sub.w	#23,d2
	bmi.s	.right
	cmp.w	#32,d2
	bcs.s	.small
	sub.w	#32,d2
	lsl.l	d2,d1
	move.l	d1,d0
	moveq	#0,d1
	bra.s	.sign
.small:
	move.l	d1,d3
	lsl.l	d2,d1
	neg.w	d2
	add.w	#32,d2
	lsr.l	d2,d3
	move.l	d3,d0
	bra.s	.sign
.right:
	neg.w	d2
	lsr.l	d2,d1
.sign:
	move.l	a0,d2
	bpl.s	.out
	neg.l	d1
	negx.l	d0
.out:
	movem.l	(sp)+,d2-d3
	rts
.zero:
	moveq	#0,d0
	moveq	#0,d1
	movem.l	(sp)+,d2-d3
	rts
