; Single from an unsigned 32-bit integer (d0), rounded to nearest
; with ties to even: d0. Changes d0, d1, a0 and a1 only.
	xdef	__floatunsisf
	section	text
__floatunsisf:
	movem.l	d2-d5,-(sp)
	move.l	d0,d2
	beq	.out
	moveq	#0,d0
	move.w	#157,d4
	tst.l	d2
	bpl.s	.norm
	lsr.l	#1,d2
	bcc.s	.halved
	bset	#0,d2
.halved:
	addq.w	#1,d4
	bra	.pack
.norm:
	cmp.l	#$8000,d2
	bcc.s	.norm8
	swap	d2
	sub.w	#16,d4
.norm8:
	cmp.l	#$800000,d2
	bcc.s	.norm1
	lsl.l	#8,d2
	subq.w	#8,d4
.norm1:
	btst	#30,d2
	bne.s	.pack
	add.l	d2,d2
	subq.w	#1,d4
	bra.s	.norm1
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
