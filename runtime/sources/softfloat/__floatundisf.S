; Single from an unsigned 64-bit integer (d0:d1), rounded to nearest
; with ties to even: d0. Changes d0, d1, a0 and a1 only.
	xdef	__floatundisf
	section	text
__floatundisf:
	movem.l	d2-d5,-(sp)
	sub.l	a1,a1
	move.w	#189,d4
	tst.l	d0
	bne.s	.high
	tst.l	d1
	beq.s	.zero64
	move.l	d1,d0
	moveq	#0,d1
	move.w	#157,d4
.high:
	tst.l	d0
	bpl.s	.norm64
	lsr.l	#1,d0
	roxr.l	#1,d1
	bcc.s	.halved
	bset	#0,d1
.halved:
	addq.w	#1,d4
	bra.s	.top
.norm64:
	btst	#30,d0
	bne.s	.top
	add.l	d1,d1
	addx.l	d0,d0
	subq.w	#1,d4
	bra.s	.norm64
.zero64:
	moveq	#0,d0
	bra	.out
.top:
	move.l	d0,d2
	tst.l	d1
	beq.s	.signed
	bset	#0,d2
.signed:
	move.l	a1,d0
	bra.s	.pack
; Rounding and packing of a single result: d0 bit 31 the sign, d2 the
; significand with its leading bit at bit 30 and seven rounding bits below
; bit 7, d4.w the biased exponent. Rounds to nearest, ties to even; an
; exponent of 255 or more is infinity. A value from an integer is never
; below the normal range.
.pack:
	cmp.w	#255,d4
	bge.s	.inf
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
