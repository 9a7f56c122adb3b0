; Double to 32-bit integer, truncating toward zero: d0 = (int) d0:d1.
; Below 2^32 in magnitude the result is the low 32 bits of the truncated
; value, so that the same routine serves unsigned conversions. Changes d0,
; d1, a0 and a1 only.
	xdef	__fixdfsi
	section	text
__fixdfsi:
	move.l	d2,-(sp)
	move.l	d0,a0
	move.l	d0,d2
	swap	d2
	lsr.w	#4,d2
	and.w	#$7ff,d2
	sub.w	#1023,d2
	bmi.s	.zero
	and.l	#$fffff,d0
	bset	#20,d0
	neg.w	d2
	add.w	#52,d2
	ble.s	.left
	cmp.w	#32,d2
	bcs.s	.mid
	sub.w	#32,d2
	lsr.l	d2,d0
	bra.s	.sign
.mid:
	lsr.l	d2,d1
	neg.w	d2
	add.w	#32,d2
	lsl.l	d2,d0
	or.l	d1,d0
	bra.s	.sign
.left:
	neg.w	d2
	lsl.l	d2,d1
	move.l	d1,d0
.sign:
	move.l	a0,d1
	bpl.s	.out
	neg.l	d0
.out:
	move.l	(sp)+,d2
	rts
.zero:
	moveq	#0,d0
	move.l	(sp)+,d2
	rts
