; 32-bit unsigned divide: d0 / d1, quotient in d0 and remainder in d1.
; Changes d0 and d1 only. A divisor below 65536 takes two divu steps; a
; larger one leaves a quotient below 65536, found in 16 restoring steps.
; A divisor of 0 gives the quotient $FFFFFFFF and the dividend as the
; remainder, without a trap.
	xdef	___udivsi3
	xdef	__udivsi3
	section	text
___udivsi3:
__udivsi3:
	movem.l	d2-d3,-(sp)
	tst.l	d1
	beq.s	.zero
	cmp.l	#$ffff,d1
	bhi.s	.big
	move.l	d0,d2
	clr.w	d2
	swap	d2		; high word of the dividend
	divu.w	d1,d2		; remainder : high quotient word
	move.w	d2,d3
	move.w	d0,d2		; remainder : low dividend word
	divu.w	d1,d2		; remainder : low quotient word
	swap	d3
	move.w	d2,d3		; the quotient
	clr.w	d2
	swap	d2
	move.l	d3,d0
	move.l	d2,d1
	movem.l	(sp)+,d2-d3
	rts
.big:
	move.l	d0,d2
	clr.w	d2
	swap	d2		; partial remainder: the high word
	swap	d0
	clr.w	d0		; the low word, shifted out bit by bit
	moveq	#15,d3
.step:
	add.l	d0,d0
	addx.l	d2,d2
	bcs.s	.sub
	cmp.l	d1,d2
	bcs.s	.next
.sub:
	sub.l	d1,d2
	addq.w	#1,d0
.next:
	dbra	d3,.step
	move.l	d2,d1
	movem.l	(sp)+,d2-d3
	rts
.zero:
	move.l	d0,d1
	moveq	#-1,d0
	movem.l	(sp)+,d2-d3
	rts
