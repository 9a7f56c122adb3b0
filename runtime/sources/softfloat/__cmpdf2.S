; Double-precision compare of a (d0:d1) with b (d2:d3): d0 = 1, 0 or -1
; for a > b, a = b, a < b, and 0 when either is a NaN; d1 = 1 when
; unordered, else 0. Changes d0-d3, a0 and a1 only. Sign and magnitude
; become one signed 64-bit key, so that +0 and -0 meet at 0.
	xdef	__cmpdf2
	section	text
__cmpdf2:
	move.l	d0,a0
	move.l	d2,a1
	bclr	#31,d0
	cmp.l	#$7ff00000,d0
	bhi.s	.unordered
	bcs.s	.anum
	tst.l	d1
	bne.s	.unordered
.anum:
	bclr	#31,d2
	cmp.l	#$7ff00000,d2
	bhi.s	.unordered
	bcs.s	.bnum
	tst.l	d3
	bne.s	.unordered
.bnum:
	cmpa.w	#0,a0
	bge.s	.apos
	neg.l	d1
	negx.l	d0
.apos:
	cmpa.w	#0,a1
	bge.s	.bpos
	neg.l	d3
	negx.l	d2
.bpos:
	cmp.l	d2,d0
	bgt.s	.greater
	blt.s	.less
	cmp.l	d3,d1
	bhi.s	.greater
	bcs.s	.less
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
