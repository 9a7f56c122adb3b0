; Double to single: d0 = d0:d1 rounded to nearest with ties to even.
; Changes d0, d1, a0 and a1 only. The top 32 bits of the 53-bit
; significand, with the leading one at bit 30, are rounded like any single
; result; the bits below them are the sticky bit. Double subnormals are
; far below the single range and give a signed zero.
	xdef	__truncdfsf2
	section	text
__truncdfsf2:
	movem.l	d2-d5,-(sp)
	move.l	d0,a1
	move.l	d0,d4
	swap	d4
	lsr.w	#4,d4
	and.w	#$7ff,d4
	cmp.w	#$7ff,d4
	beq.s	.special
	tst.w	d4
	beq	.zero
	sub.w	#896,d4
	cmp.w	#-40,d4
	blt	.zero
	move.l	d0,d2
	and.l	#$fffff,d2
	bset	#20,d2
	moveq	#10,d3
	lsl.l	d3,d2
	move.l	d1,d3
	moveq	#22,d5
	lsr.l	d5,d3
	or.l	d3,d2
	and.l	#$3fffff,d1
	beq	.pack
	bset	#0,d2
	bra	.pack
.special:
	and.l	#$fffff,d0
	or.l	d0,d1
	bne	.nan
	move.l	a1,d0
	bra	.inf
; Rounding and packing of a single result: d0 bit 31 the sign, d2 the
; significand with its leading bit at bit 30 and seven rounding bits below
; bit 7, d4.w the biased exponent. Rounds to nearest, ties to even; an
; exponent of 255 or more is infinity. The correct variant shifts a result
; below the normal range right to the subnormal position first (gradual
; underflow); the fast one gives a signed zero for a result that is below
; the normal range after rounding.
.pack:
	cmp.w	#255,d4
	bge.s	.inf
	ifd	SF_CORRECT
	cmp.w	#1,d4
	bge.s	.round
	moveq	#1,d1
	sub.w	d4,d1
	moveq	#1,d4
	cmp.w	#31,d1
	bls.s	.denorm
	moveq	#1,d2
	bra.s	.round
.denorm:
	move.l	d2,a0
	lsr.l	d1,d2
	move.l	d2,d3
	lsl.l	d1,d3
	cmp.l	a0,d3
	beq.s	.round
	bset	#0,d2
	endc
.round:
	moveq	#$7f,d3
	and.l	d2,d3
	cmp.b	#$40,d3
	bcs.s	.trunc
	bhi.s	.up
	btst	#7,d2
	beq.s	.trunc
.up:
	add.l	#$80,d2
.trunc:
	lsr.l	#7,d2
	subq.w	#1,d4
	swap	d4
	clr.w	d4
	lsl.l	#7,d4
	add.l	d2,d4
	ifnd	SF_CORRECT
	cmp.l	#$800000,d4
	blt.s	.zero
	endc
	cmp.l	#$7f800000,d4
	bge.s	.inf
	and.l	#$80000000,d0
	or.l	d4,d0
	bra.s	.out
.inf:
	and.l	#$80000000,d0
	or.l	#$7f800000,d0
	bra.s	.out
.nan:
	move.l	#$7fc00000,d0
	bra.s	.out
.zero:
	and.l	#$80000000,d0
.out:
	movem.l	(sp)+,d2-d5
	rts
