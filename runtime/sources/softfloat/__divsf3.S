; Single-precision divide: d0 = d0 / d1. Changes d0, d1, a0 and a1 only.
; The quotient of the 24-bit significands is found bit by bit: 26 bits,
; the significand and two more, moved up to bit 30; a remainder left over
; is the sticky bit.
; The fast variant reads subnormal operands as signed zeros.
	xdef	__divsf3
	section	text
__divsf3:
	movem.l	d2-d5,-(sp)
	ifnd	SF_CORRECT
	move.l	d0,d2
	and.l	#$7f800000,d2
	bne.s	.fa
	and.l	#$80000000,d0
.fa:
	move.l	d1,d2
	and.l	#$7f800000,d2
	bne.s	.fb
	and.l	#$80000000,d1
.fb:
	endc
; d2, d3: the fractions; d4, d5: the exponents; d0 bit 31: the result's sign
	move.l	d0,d2
	and.l	#$7fffff,d2
	move.l	d1,d3
	and.l	#$7fffff,d3
	move.l	d0,d4
	swap	d4
	lsr.w	#7,d4
	and.w	#$ff,d4
	move.l	d1,d5
	swap	d5
	lsr.w	#7,d5
	and.w	#$ff,d5
	eor.l	d1,d0
	cmp.w	#255,d4
	beq.s	.aspecial
	cmp.w	#255,d5
	beq.s	.bspecial
	tst.w	d5
	bne.s	.bnz
	tst.l	d3
	bne.s	.bnz
	tst.w	d4
	bne	.inf
	tst.l	d2
	beq	.nan
	bra	.inf
.bnz:
	tst.w	d4
	bne.s	.anz
	tst.l	d2
	beq	.zero
.anz:
; the significands with their leading bit at bit 23; a subnormal one is
; shifted up to it, its exponent going below 1
	tst.w	d4
	beq.s	.asub
	bset	#23,d2
	bra.s	.bnorm
.asub:
	moveq	#1,d4
.anorm:
	subq.w	#1,d4
	add.l	d2,d2
	btst	#23,d2
	beq.s	.anorm
.bnorm:
	tst.w	d5
	beq.s	.bsub
	bset	#23,d3
	bra.s	.normed
.bsub:
	moveq	#1,d5
.bnorm2:
	subq.w	#1,d5
	add.l	d3,d3
	btst	#23,d3
	beq.s	.bnorm2
.normed:
	sub.w	d5,d4
	add.w	#127,d4
	cmp.l	d3,d2
	bcc.s	.ge
	add.l	d2,d2
	subq.w	#1,d4
.ge:
	moveq	#0,d1
	moveq	#25,d5
.step:
	add.l	d1,d1
	cmp.l	d3,d2
	bcs.s	.zbit
	sub.l	d3,d2
	addq.l	#1,d1
.zbit:
	add.l	d2,d2
	dbra	d5,.step
	lsl.l	#5,d1
	tst.l	d2
	beq.s	.exact
	bset	#0,d1
.exact:
	move.l	d1,d2
	bra.s	.pack
; a is infinite or a NaN
.aspecial:
	tst.l	d2
	bne	.nan
	cmp.w	#255,d5
	beq	.nan
	bra	.inf
; b is infinite or a NaN, a finite: a NaN, or a signed zero
.bspecial:
	tst.l	d3
	bne	.nan
	bra	.zero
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
