; Single-precision add and subtract: d0 = d0 + d1 (__addsf3), d0 = d0 - d1
; (__subsf3). Changes d0, d1, a0 and a1 only. The operand of the larger
; magnitude is a: its sign is the result's, and b's significand is shifted
; right to a's exponent with the bits it loses kept as a sticky bit.
; The fast variant reads subnormal operands as signed zeros.
	xdef	__addsf3
	xdef	__subsf3
	section	text
__subsf3:
	bchg	#31,d1
__addsf3:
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
	move.l	d0,d2
	add.l	d2,d2
	move.l	d1,d3
	add.l	d3,d3
	cmp.l	d3,d2
	bcc.s	.ordered
	exg	d0,d1
	exg	d2,d3
.ordered:
	cmp.l	#$ff000000,d2
	bcc.s	.special
	tst.l	d3
	beq.s	.bzero
	move.l	d1,d4
	eor.l	d0,d4
	move.l	d4,a1
	move.l	d2,d4
	swap	d4
	lsr.w	#8,d4
	move.l	d3,d5
	swap	d5
	lsr.w	#8,d5
	lsl.l	#8,d2
	lsr.l	#2,d2
	lsl.l	#8,d3
	lsr.l	#2,d3
	tst.w	d4
	beq.s	.asub
	bset	#30,d2
	bra.s	.bexp
.asub:
	moveq	#1,d4
.bexp:
	tst.w	d5
	beq.s	.bsub
	bset	#30,d3
	bra.s	.align
.bsub:
	moveq	#1,d5
.align:
	neg.w	d5
	add.w	d4,d5
	beq.s	.aligned
	cmp.w	#31,d5
	bls.s	.shift
	moveq	#1,d3
	bra.s	.aligned
.shift:
	move.l	d3,a0
	lsr.l	d5,d3
	move.l	d3,d1
	lsl.l	d5,d1
	cmp.l	a0,d1
	beq.s	.aligned
	bset	#0,d3
.aligned:
	move.l	a1,d1
	bmi.s	.subtract
	add.l	d3,d2
	bpl.s	.pack
	lsr.l	#1,d2
	bcc.s	.carried
	bset	#0,d2
.carried:
	addq.w	#1,d4
	bra.s	.pack
.subtract:
	sub.l	d3,d2
	beq.s	.cancel
.norm:
	btst	#30,d2
	bne.s	.pack
	ifd	SF_CORRECT
	cmp.w	#1,d4
	beq.s	.pack
	endc
	add.l	d2,d2
	subq.w	#1,d4
	bra.s	.norm
.cancel:
	moveq	#0,d0
	bra.s	.out
.bzero:
	tst.l	d2
	bne.s	.out
	and.l	d1,d0
	bra.s	.out
.special:
	cmp.l	#$ff000000,d2
	bne.s	.nan
	cmp.l	d2,d3
	bne.s	.out
	move.l	d0,d2
	eor.l	d1,d2
	bmi.s	.nan
	bra.s	.out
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
