; Double from an unsigned 64-bit integer (d0:d1), rounded to nearest with
; ties to even: d0:d1. Changes d0, d1, a0 and a1 only. The value is
; shifted up to bit 62 (bit 63 is folded into the sticky bit with a shift
; right) and rounded like any double result.
	xdef	__floatundidf
	section	text
__floatundidf:
	movem.l	d2-d7,-(sp)
	sub.l	a1,a1
	move.l	d0,d2
	move.l	d1,d3
	move.w	#1085,d4
	tst.l	d2
	bne.s	.high
	tst.l	d3
	beq.s	.zero64
	move.l	d3,d2
	moveq	#0,d3
	move.w	#1053,d4
.high:
	tst.l	d2
	bpl.s	.norm
	lsr.l	#1,d2
	roxr.l	#1,d3
	bcc.s	.halved
	bset	#0,d3
.halved:
	addq.w	#1,d4
	bra.s	.signed
.norm:
	btst	#30,d2
	bne.s	.signed
	add.l	d3,d3
	addx.l	d2,d2
	subq.w	#1,d4
	bra.s	.norm
.zero64:
	moveq	#0,d0
	moveq	#0,d1
	bra	.out
.signed:
	move.l	a1,d0
	bra	.pack
; Rounding and packing of a double result: d0 bit 31 the sign, d2:d3 the
; significand with its leading bit at bit 62 and ten rounding bits below
; bit 10, d4.w the biased exponent. Rounds to nearest, ties to even; an
; exponent of 2047 or more is infinity. A value from an integer is never
; below the normal range.
.pack:
	cmp.w	#$7ff,d4
	bge.s	.inf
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
	movem.l	(sp)+,d2-d7
	rts
