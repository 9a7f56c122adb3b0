; Double from an unsigned 32-bit integer (d0), exactly: d0:d1. Changes d0,
; d1, a0 and a1 only. The value is shifted up to bit 31, the leading one
; dropped, and the fraction split over the two longs.
	xdef	__floatunsidf
	section	text
__floatunsidf:
	move.l	d2,-(sp)
	moveq	#0,d1
	tst.l	d0
	beq.s	.out
	move.l	d0,a0
	move.w	#1054,d2
	cmp.l	#$10000,d0
	bcc.s	.norm8
	swap	d0
	sub.w	#16,d2
.norm8:
	cmp.l	#$1000000,d0
	bcc.s	.norm1
	lsl.l	#8,d0
	subq.w	#8,d2
.norm1:
	tst.l	d0
	bmi.s	.normed
	add.l	d0,d0
	subq.w	#1,d2
	bra.s	.norm1
.normed:
	add.l	d0,d0
	move.l	d0,d1
	swap	d1
	clr.w	d1
	lsl.l	#4,d1
	lsr.l	#8,d0
	lsr.l	#4,d0
	swap	d2
	clr.w	d2
	lsl.l	#4,d2
	or.l	d2,d0
.out:
	move.l	(sp)+,d2
	rts
