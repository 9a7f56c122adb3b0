; 64-bit logical right shift: d0:d1 = d0:d1 >> (d2 mod 64), zeros in from
; the top. Changes d0-d2 only.
	xdef	___lshrdi3
	xdef	__lshrdi3
	section	text
___lshrdi3:
__lshrdi3:
	and.w	#63,d2
	cmp.w	#32,d2
	bcs.s	.small
	sub.w	#32,d2
	move.l	d0,d1
	lsr.l	d2,d1
	moveq	#0,d0
	rts
.small:
	move.l	d3,-(sp)
	move.l	d0,d3
	lsr.l	d2,d0
	lsr.l	d2,d1
	neg.w	d2
	add.w	#32,d2
	lsl.l	d2,d3
	or.l	d3,d1
	move.l	(sp)+,d3
	rts
