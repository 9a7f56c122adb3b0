; Double to unsigned 64-bit integer, truncating toward zero: d0:d1 = d0:d1.
; Changes d0, d1, a0 and a1 only. The 53-bit significand, value
; m * 2^(e-52), shifts right when e < 52 and left otherwise.
	xdef	__fixunsdfdi
	section	text
__fixunsdfdi:
	movem.l	d2-d3,-(sp)
	move.l	d0,a0
	move.l	d0,d2
	swap	d2
	lsr.w	#4,d2
	and.w	#$7ff,d2
	sub.w	#1023,d2
	bmi.s	.zero
	and.l	#$fffff,d0
	bset	#20,d0
	sub.w	#52,d2
	bmi.s	.right
; left by 0 to 11 in range; more is out of range
	move.l	d1,d3
	lsl.l	d2,d0
	lsl.l	d2,d1
	neg.w	d2
	add.w	#32,d2
	lsr.l	d2,d3
	or.l	d3,d0
	bra.s	.sign
.right:
	neg.w	d2
	cmp.w	#32,d2
	bcs.s	.rsmall
	sub.w	#32,d2
	move.l	d0,d1
	lsr.l	d2,d1
	moveq	#0,d0
	bra.s	.sign
.rsmall:
	move.l	d0,d3
	lsr.l	d2,d0
	lsr.l	d2,d1
	neg.w	d2
	add.w	#32,d2
	lsl.l	d2,d3
	or.l	d3,d1
.sign:
.out:
	movem.l	(sp)+,d2-d3
	rts
.zero:
	moveq	#0,d0
	moveq	#0,d1
	movem.l	(sp)+,d2-d3
	rts
