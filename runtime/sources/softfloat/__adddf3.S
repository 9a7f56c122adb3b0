; Double-precision add and subtract: d0:d1 = d0:d1 + d2:d3 (__adddf3),
; d0:d1 = d0:d1 - d2:d3 (__subdf3). Changes d0-d3, a0 and a1 only. The
; operand of the larger magnitude is a: its sign is the result's, and b's
; significand is shifted right to a's exponent with the bits it loses kept
; as a sticky bit. The fast variant reads subnormal operands as signed
; zeros.
	xdef	__adddf3
	xdef	__subdf3
	section	text
__subdf3:
	bchg	#31,d2
__adddf3:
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
	move.l	d0,d4
	bclr	#31,d4
	move.l	d2,d5
	bclr	#31,d5
	cmp.l	d5,d4
	bhi.s	.ordered
	bcs.s	.swap
	cmp.l	d3,d1
	bcc.s	.ordered
.swap:
	exg	d0,d2
	exg	d1,d3
	exg	d4,d5
.ordered:
	cmp.l	#$7ff00000,d4
	bcc	.special
	move.l	d5,d6
	or.l	d3,d6
	beq	.bzero
	move.l	d0,d6
	eor.l	d2,d6
	move.l	d6,a1
	move.l	d4,d6
	swap	d6
	lsr.w	#4,d6
	move.l	d5,d7
	swap	d7
	lsr.w	#4,d7
	and.l	#$fffff,d4
	and.l	#$fffff,d5
; a's significand to d2:d3, b's to d4:d5
	exg	d4,d2
	exg	d1,d3
	move.l	d5,d4
	move.l	d1,d5
	tst.w	d6
	beq.s	.asub
	bset	#20,d2
	bra.s	.bexp
.asub:
	moveq	#1,d6
.bexp:
	tst.w	d7
	beq.s	.bsub
	bset	#20,d4
	bra.s	.justify
.bsub:
	moveq	#1,d7
.justify:
	lsl.l	#8,d2
	lsl.l	#2,d2
	move.l	d3,d1
	swap	d1
	lsr.w	#6,d1
	and.l	#$3ff,d1
	or.l	d1,d2
	lsl.l	#8,d3
	lsl.l	#2,d3
	lsl.l	#8,d4
	lsl.l	#2,d4
	move.l	d5,d1
	swap	d1
	lsr.w	#6,d1
	and.l	#$3ff,d1
	or.l	d1,d4
	lsl.l	#8,d5
	lsl.l	#2,d5
	move.w	d6,d1
	sub.w	d7,d1
	exg	d2,d4
	exg	d3,d5
	bsr	.shr
	exg	d2,d4
	exg	d3,d5
	move.l	a1,d1
	bmi.s	.subtract
	add.l	d5,d3
	addx.l	d4,d2
	move.w	d6,d4
	tst.l	d2
	bpl	.pack
	lsr.l	#1,d2
	roxr.l	#1,d3
	bcc.s	.carried
	bset	#0,d3
.carried:
	addq.w	#1,d4
	bra	.pack
.subtract:
	sub.l	d5,d3
	subx.l	d4,d2
	move.w	d6,d4
	move.l	d2,d1
	or.l	d3,d1
	beq.s	.cancel
.norm:
	btst	#30,d2
	bne	.pack
	ifd	SF_CORRECT
	cmp.w	#1,d4
	beq	.pack
	endc
	add.l	d3,d3
	addx.l	d2,d2
	subq.w	#1,d4
	bra.s	.norm
.cancel:
	moveq	#0,d0
	moveq	#0,d1
	bra	.out
.bzero:
	move.l	d4,d6
	or.l	d1,d6
	bne	.out
	and.l	d2,d0
	moveq	#0,d1
	bra	.out
.special:
	cmp.l	#$7ff00000,d4
	bne	.nan
	tst.l	d1
	bne	.nan
	cmp.l	d4,d5
	bne	.out
	tst.l	d3
	bne	.out
	move.l	d0,d6
	eor.l	d2,d6
	bmi	.nan
	bra	.out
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
