; Single-precision compare of a (d0) with b (d1): d0 = 1, 0 or -1 for
; a > b, a = b, a < b, and 0 when either is a NaN; d1 = 1 when unordered,
; else 0. Changes d0, d1, a0 and a1 only. Sign and magnitude become one
; signed key, so that +0 and -0 meet at 0.
	xdef	__cmpsf2
	section	text
__cmpsf2:
	move.l	d0,a0
	add.l	d0,d0
	cmp.l	#$ff000000,d0
	bhi.s	.unordered
	move.l	d1,d0
	add.l	d0,d0
	cmp.l	#$ff000000,d0
	bhi.s	.unordered
	move.l	a0,d0
	bpl.s	.apos
	and.l	#$7fffffff,d0
	neg.l	d0
.apos:
	tst.l	d1
	bpl.s	.bpos
	and.l	#$7fffffff,d1
	neg.l	d1
.bpos:
	cmp.l	d1,d0
	bgt.s	.greater
	blt.s	.less
	moveq	#0,d0
	moveq	#0,d1
	rts
.greater:
	moveq	#1,d0
	moveq	#0,d1
	rts
.less:
	moveq	#-1,d0
	moveq	#0,d1
	rts
.unordered:
	moveq	#0,d0
	moveq	#1,d1
	rts
