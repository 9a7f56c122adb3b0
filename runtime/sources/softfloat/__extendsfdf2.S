; Single to double: d0:d1 = d0, exactly. Changes d0, d1, a0 and a1 only.
; The fraction moves from 23 to 52 bits and the exponent is rebiased; a
; subnormal single is normalised in the correct variant and read as a
; signed zero in the fast one. Infinities keep their sign and NaNs their
; payload.
	xdef	__extendsfdf2
	section	text
__extendsfdf2:
	move.l	d2,-(sp)
	move.l	d0,a0
	move.l	d0,d2
	swap	d2
	lsr.w	#7,d2
	and.w	#$ff,d2
	and.l	#$7fffff,d0
	cmp.w	#255,d2
	beq.s	.special
	tst.w	d2
	bne.s	.normal
	ifd	SF_CORRECT
	tst.l	d0
	beq.s	.zero
	moveq	#1,d2
.norm:
	subq.w	#1,d2
	add.l	d0,d0
	btst	#23,d0
	beq.s	.norm
	bclr	#23,d0
	else
	bra.s	.zero
	endc
.normal:
	add.w	#896,d2
	bra.s	.pack
.special:
	move.w	#$7ff,d2
.pack:
	move.l	d0,d1
	ror.l	#3,d1
	and.l	#$e0000000,d1
	lsr.l	#3,d0
	swap	d2
	clr.w	d2
	lsl.l	#4,d2
	or.l	d2,d0
	move.l	a0,d2
	bpl.s	.out
	bset	#31,d0
.out:
	move.l	(sp)+,d2
	rts
.zero:
	moveq	#0,d1
	move.l	a0,d0
	and.l	#$80000000,d0
	move.l	(sp)+,d2
	rts
