; 64-bit multiply: d0:d1 = low 64 bits of d2:d3 * d0:d1. Changes d0-d3.
; low 64 = al*bl (full) + (ah*bl + al*bh) << 32, taking the low 32 bits of
; the two cross products.
	xdef	___muldi3
	xdef	__muldi3
	section	text
___muldi3:
__muldi3:
	movem.l	d4-d7,-(sp)
; cross = low32(ah * bl) + low32(al * bh), into d2
	move.l	d2,d4
	move.l	d1,d5
	bsr.s	.low32
	move.l	d4,d2
	move.l	d3,d4
	move.l	d0,d5
	bsr.s	.low32
	add.l	d4,d2
; d3:d1 = al * bl in full
	move.w	d3,d4
	mulu.w	d1,d4		; al.l * bl.l
	move.l	d3,d5
	swap	d5
	mulu.w	d1,d5		; al.h * bl.l
	move.l	d1,d6
	swap	d6
	mulu.w	d3,d6		; al.l * bl.h
	swap	d3
	swap	d1
	mulu.w	d1,d3		; al.h * bl.h
	add.l	d6,d5
	bcc.s	.nc
	add.l	#$10000,d3
.nc:
	move.l	d5,d6
	swap	d6
	clr.w	d6
	clr.w	d5
	swap	d5
	add.l	d6,d4
	addx.l	d5,d3
	add.l	d3,d2
	move.l	d2,d0
	move.l	d4,d1
	movem.l	(sp)+,d4-d7
	rts
; d4 = low 32 bits of d4 * d5; changes d6 and d7.
.low32:
	move.l	d4,d6
	swap	d6
	mulu.w	d5,d6		; xh * yl
	move.l	d5,d7
	swap	d7
	mulu.w	d4,d7		; xl * yh
	add.w	d7,d6
	swap	d6
	clr.w	d6
	mulu.w	d5,d4		; xl * yl
	add.l	d6,d4
	rts
