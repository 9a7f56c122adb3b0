; 32-bit signed divide: d0 = d0 / d1 truncated toward zero. Changes d0 and
; d1 only. The magnitudes go to the unsigned divide; the quotient is
; negative when the signs differ ($80000000 / -1 wraps to $80000000).
	xdef	___divsi3
	xdef	__divsi3
	xref	___udivsi3
	section	text
___divsi3:
__divsi3:
	move.l	d2,-(sp)
	move.l	d0,d2
	eor.l	d1,d2
	tst.l	d0
	bpl.s	.a
	neg.l	d0
.a:
	tst.l	d1
	bpl.s	.b
	neg.l	d1
.b:
	jsr	___udivsi3
	tst.l	d2
	bpl.s	.c
	neg.l	d0
.c:
	move.l	(sp)+,d2
	rts
