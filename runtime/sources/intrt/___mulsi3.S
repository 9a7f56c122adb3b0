; 32-bit multiply: d0 = low 32 bits of d0 * d1 (signed and unsigned alike).
; Changes d0 and d1 only. Three 16-bit multiplies, one when both high words
; are zero.
	xdef	___mulsi3
	xdef	__mulsi3
	section	text
___mulsi3:
__mulsi3:
	move.l	d2,-(sp)
	move.l	d0,d2
	or.l	d1,d2
	swap	d2
	tst.w	d2
	bne.s	.long
	mulu.w	d1,d0
	move.l	(sp)+,d2
	rts
.long:
	move.l	d3,-(sp)
	move.l	d0,d2
	swap	d2
	mulu.w	d1,d2		; ah * bl
	move.l	d1,d3
	swap	d3
	mulu.w	d0,d3		; al * bh
	add.w	d3,d2
	swap	d2
	clr.w	d2		; the cross products << 16
	mulu.w	d1,d0		; al * bl
	add.l	d2,d0
	move.l	(sp)+,d3
	move.l	(sp)+,d2
	rts
