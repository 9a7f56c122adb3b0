; Double-precision divide: d0:d1 = d0:d1 / d2:d3. Changes d0-d3, a0 and
; a1 only. The quotient of the 53-bit significands is found bit by bit,
; 54 bits with the leading one at bit 53 (then moved up to bit 62); a
; remainder left over is the sticky bit. The fast variant reads subnormal
; operands as signed zeros.
	xdef	__divdf3
	section	text
__divdf3:
	movem.l	d4-d7,-(sp)
	ifnd	SF_CORRECT
	move.l	d0,d4
	and.l	#$7ff00000,d4
	bne.s	.fa
	and.l	#$80000000,d0
	moveq	#0,d1
.fa:
	move.l	d2,d4
	and.l	#$7ff00000,d4
	bne.s	.fb
	and.l	#$80000000,d2
	moveq	#0,d3
.fb:
	endc
; the exponents to d4 and d5, the fractions stay in d0:d1 and d2:d3, the
; result's sign goes on the stack
	move.l	d0,d4
	swap	d4
	lsr.w	#4,d4
	and.w	#$7ff,d4
	move.l	d2,d5
	swap	d5
	lsr.w	#4,d5
	and.w	#$7ff,d5
	move.l	d0,d6
	eor.l	d2,d6
	move.l	d6,-(sp)
	and.l	#$fffff,d0
	and.l	#$fffff,d2
	cmp.w	#$7ff,d4
	beq	.aspecial
	cmp.w	#$7ff,d5
	beq	.bspecial
	tst.w	d5
	bne.s	.bnz
	move.l	d2,d6
	or.l	d3,d6
	bne.s	.bnz
	tst.w	d4
	bne	.is
	move.l	d0,d6
	or.l	d1,d6
	beq	.ns
	bra	.is
.bnz:
	tst.w	d4
	bne.s	.anz
	move.l	d0,d6
	or.l	d1,d6
	beq	.zs
.anz:
; the significands with their leading bit at bit 52; a subnormal one is
; shifted up to it, its exponent going below 1
	tst.w	d4
	beq.s	.asub
	bset	#20,d0
	bra.s	.bnorm
.asub:
	moveq	#1,d4
.anorm:
	subq.w	#1,d4
	add.l	d1,d1
	addx.l	d0,d0
	btst	#20,d0
	beq.s	.anorm
.bnorm:
	tst.w	d5
	beq.s	.bsub
	bset	#20,d2
	bra.s	.normed
.bsub:
	moveq	#1,d5
.bnorm2:
	subq.w	#1,d5
	add.l	d3,d3
	addx.l	d2,d2
	btst	#20,d2
	beq.s	.bnorm2
.normed:
	sub.w	d5,d4
	add.w	#1023,d4
; the exponent to a0, the dividend (the first remainder) to d4:d5; the
; quotient is below 1 when it is smaller than the divisor
	move.w	d4,a0
	move.l	d0,d4
	move.l	d1,d5
	cmp.l	d2,d4
	bhi.s	.ge
	bcs.s	.lt
	cmp.l	d3,d5
	bcc.s	.ge
.lt:
	add.l	d5,d5
	addx.l	d4,d4
	subq.w	#1,a0
.ge:
; non-restoring division, 54 quotient bits: the first (1) needs no shift,
; 21 more fill d6 and 32 fill d7. A remainder >= 0 doubles and loses the
; divisor, a negative one doubles and loses the divisor's negation (d0:a1),
; so that in both cases X is 1 exactly when the new remainder is negative,
; that is when the bit is 0: the complemented bits shift in with addx and
; are flipped at the end.
	sub.l	d3,d5
	subx.l	d2,d4
	moveq	#0,d6
	addx.l	d6,d6
	move.l	d2,d0
	move.l	d3,d1
	neg.l	d1
	negx.l	d0
	move.l	d1,a1
	moveq	#20,d1
.pos1:
	add.l	d5,d5
	addx.l	d4,d4
	sub.l	d3,d5
	subx.l	d2,d4
	bmi.s	.pos1n
	addx.l	d6,d6
	dbra	d1,.pos1
	bra.s	.half
.pos1n:
	addx.l	d6,d6
	dbra	d1,.neg1
	bra.s	.half
.neg1:
	add.l	d5,d5
	addx.l	d4,d4
	sub.l	a1,d5
	subx.l	d0,d4
	bpl.s	.neg1p
	addx.l	d6,d6
	dbra	d1,.neg1
	bra.s	.half
.neg1p:
	addx.l	d6,d6
	dbra	d1,.pos1
.half:
	moveq	#0,d7
	moveq	#31,d1
	tst.l	d4
	bmi.s	.neg2
.pos2:
	add.l	d5,d5
	addx.l	d4,d4
	sub.l	d3,d5
	subx.l	d2,d4
	bmi.s	.pos2n
	addx.l	d7,d7
	dbra	d1,.pos2
	bra.s	.bits
.pos2n:
	addx.l	d7,d7
	dbra	d1,.neg2
	bra.s	.bits
.neg2:
	add.l	d5,d5
	addx.l	d4,d4
	sub.l	a1,d5
	subx.l	d0,d4
	bpl.s	.neg2p
	addx.l	d7,d7
	dbra	d1,.neg2
	bra.s	.bits
.neg2p:
	addx.l	d7,d7
	dbra	d1,.pos2
.bits:
	not.l	d6
	and.l	#$3fffff,d6
	not.l	d7
; a negative remainder is the true one less the divisor
	tst.l	d4
	bpl.s	.remainder
	add.l	d3,d5
	addx.l	d2,d4
.remainder:
; the 54 bits up by 9, the remainder as the sticky bit
	move.l	d6,d2
	lsl.l	#8,d2
	add.l	d2,d2
	move.l	d7,d1
	moveq	#23,d3
	lsr.l	d3,d1
	or.l	d1,d2
	move.l	d7,d3
	lsl.l	#8,d3
	add.l	d3,d3
	or.l	d5,d4
	beq.s	.exact
	bset	#0,d3
.exact:
	move.w	a0,d4
	move.l	(sp)+,d0
	bra	.pack
; a is infinite or a NaN
.aspecial:
	move.l	d0,d6
	or.l	d1,d6
	bne	.ns
	cmp.w	#$7ff,d5
	beq	.ns
	bra	.is
; b is infinite or a NaN, a finite: a NaN, or a signed zero
.bspecial:
	move.l	d2,d6
	or.l	d3,d6
	bne	.ns
	bra	.zs
; the results that need no arithmetic take the sign from the stack
.zs:
	move.l	(sp)+,d0
	bra	.zero
.is:
	move.l	(sp)+,d0
	bra	.inf
.ns:
	addq.l	#4,sp
	bra	.nan
; Rounding and packing of a double result: d0 bit 31 the sign, d2:d3 the
; significand with its leading bit at bit 62 and ten rounding bits below
; bit 10, d4.w the biased exponent. Rounds to nearest, ties to even; an
; exponent of 2047 or more is infinity. The correct variant shifts a result
; below the normal range right to the subnormal position first (gradual
; underflow); the fast one gives a signed zero for a result that is below
; the normal range after rounding.
.pack:
	cmp.w	#$7ff,d4
	bge.s	.inf
	ifd	SF_CORRECT
	cmp.w	#1,d4
	bge.s	.round
	moveq	#1,d1
	sub.w	d4,d1
	moveq	#1,d4
	bsr	.shr
	endc
.round:
	move.w	d3,d1
	and.w	#$3ff,d1
	cmp.w	#$200,d1
	bcs.s	.trunc
	bhi.s	.up
	btst	#10,d3
	beq.s	.trunc
.up:
	add.l	#$400,d3
	moveq	#0,d1
	addx.l	d1,d2
.trunc:
	lsr.l	#8,d3
	lsr.l	#2,d3
	move.l	d2,d1
	swap	d1
	lsl.l	#6,d1
	and.l	#$ffc00000,d1
	or.l	d1,d3
	lsr.l	#8,d2
	lsr.l	#2,d2
	subq.w	#1,d4
	swap	d4
	clr.w	d4
	lsl.l	#4,d4
	add.l	d4,d2
	ifnd	SF_CORRECT
	cmp.l	#$100000,d2
	blt.s	.zero
	endc
	cmp.l	#$7ff00000,d2
	bge.s	.inf
	and.l	#$80000000,d0
	or.l	d2,d0
	move.l	d3,d1
	bra.s	.out
.inf:
	and.l	#$80000000,d0
	or.l	#$7ff00000,d0
	moveq	#0,d1
	bra.s	.out
.nan:
	move.l	#$7ff80000,d0
	moveq	#0,d1
	bra.s	.out
.zero:
	and.l	#$80000000,d0
	moveq	#0,d1
	bra.s	.out
; d2:d3 >>= d1.w (any count), the bits shifted out ORed into bit 0;
; changes d1 and d7.
.shr:
	cmp.w	#64,d1
	bcs.s	.shr64
	or.l	d2,d3
	beq.s	.shrz
	moveq	#1,d3
.shrz:
	moveq	#0,d2
	rts
.shr64:
	cmp.w	#32,d1
	bcs.s	.shr32
	move.l	d3,-(sp)
	move.l	d2,d3
	moveq	#0,d2
	sub.w	#32,d1
	bsr.s	.shr32
	tst.l	(sp)+
	beq.s	.shrx
	bset	#0,d3
.shrx:
	rts
.shr32:
	tst.w	d1
	beq.s	.shrx
	move.l	d6,-(sp)
	moveq	#32,d6
	sub.w	d1,d6
	move.l	d3,d7
	lsl.l	d6,d7
	move.l	d7,-(sp)
	lsr.l	d1,d3
	move.l	d2,d7
	lsl.l	d6,d7
	or.l	d7,d3
	lsr.l	d1,d2
	tst.l	(sp)+
	beq.s	.shr0
	bset	#0,d3
.shr0:
	move.l	(sp)+,d6
	rts
.out:
	movem.l	(sp)+,d4-d7
	rts
