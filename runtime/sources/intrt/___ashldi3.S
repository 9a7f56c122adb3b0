; 64-bit left shift: d0:d1 = d0:d1 << (d2 mod 64). Changes d0-d2 only.
; A register count of 32 shifts a long to 0, so a count of 0 needs no case.
	xdef	___ashldi3
	xdef	__ashldi3
	section	text
___ashldi3:
__ashldi3:
	and.w	#63,d2
	cmp.w	#32,d2
	bcs.s	.small
	sub.w	#32,d2
	move.l	d1,d0
	lsl.l	d2,d0
	moveq	#0,d1
	rts
.small:
	move.l	d3,-(sp)
	move.l	d1,d3
	lsl.l	d2,d0
	lsl.l	d2,d1
	neg.w	d2
	add.w	#32,d2
	lsr.l	d2,d3
	or.l	d3,d0
	move.l	(sp)+,d3
	rts
