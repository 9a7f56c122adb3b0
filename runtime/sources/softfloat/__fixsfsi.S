; Single to 32-bit integer, truncating toward zero: d0 = (int) d0. Below
; 2^32 in magnitude the result is the low 32 bits of the truncated value,
; so that the same routine serves unsigned conversions. Changes d0, d1,
; a0 and a1 only.
	xdef	__fixsfsi
	section	text
__fixsfsi:
	move.l	d0,a0
	move.l	d0,d1
	swap	d1
	lsr.w	#7,d1
	and.w	#$ff,d1
	sub.w	#127,d1
	bmi.s	.zero
	and.l	#$7fffff,d0
	bset	#23,d0
	sub.w	#23,d1
	bmi.s	.right
	lsl.l	d1,d0
	bra.s	.sign
.right:
	neg.w	d1
	lsr.l	d1,d0
.sign:
	move.l	a0,d1
	bpl.s	.out
	neg.l	d0
.out:
	rts
.zero:
	moveq	#0,d0
	rts
