; 64-bit unsigned divide with remainder: d2:d3 / d0:d1, quotient in d0:d1
; and remainder in d2:d3. Changes d0-d3 only. Restoring division: the
; dividend shifts into the partial remainder one bit a step while the
; quotient bits fill the dividend's register from below; a dividend below
; 2^32 starts 32 steps on. A divisor of 0 gives the quotient of all ones
; and the dividend as the remainder, without a trap.
	xdef	___udivmoddi4
	xdef	__udivmoddi4
	section	text
___udivmoddi4:
__udivmoddi4:
	movem.l	d4-d6,-(sp)
	moveq	#0,d4
	moveq	#0,d5
	moveq	#63,d6
	tst.l	d2
	bne.s	.step
	move.l	d3,d2
	moveq	#0,d3
	moveq	#31,d6
.step:
	add.l	d3,d3
	addx.l	d2,d2
	addx.l	d5,d5
	addx.l	d4,d4
	bcs.s	.sub
	cmp.l	d0,d4
	bhi.s	.sub
	bcs.s	.next
	cmp.l	d1,d5
	bcs.s	.next
.sub:
	sub.l	d1,d5
	subx.l	d0,d4
	addq.l	#1,d3
.next:
	dbra	d6,.step
	move.l	d2,d0
	move.l	d3,d1
	move.l	d4,d2
	move.l	d5,d3
	movem.l	(sp)+,d4-d6
	rts
