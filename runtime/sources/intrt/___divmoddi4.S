; 64-bit signed divide with remainder: d2:d3 / d0:d1, quotient (truncated
; toward zero) in d0:d1, remainder with the dividend's sign in d2:d3.
; Changes d0-d3 only. The magnitudes go to the unsigned divide; d4 holds
; the signs to give back: bit 31 the remainder's, bit 0 the quotient's.
	xdef	___divmoddi4
	xdef	__divmoddi4
	xref	___udivmoddi4
	section	text
___divmoddi4:
__divmoddi4:
	move.l	d4,-(sp)
	moveq	#0,d4
	tst.l	d2
	bpl.s	.a
	move.l	#$80000001,d4
	neg.l	d3
	negx.l	d2
.a:
	tst.l	d0
	bpl.s	.b
	eor.b	#1,d4
	neg.l	d1
	negx.l	d0
.b:
	jsr	___udivmoddi4
	tst.l	d4
	bpl.s	.c
	neg.l	d3
	negx.l	d2
.c:
	btst	#0,d4
	beq.s	.d
	neg.l	d1
	negx.l	d0
.d:
	move.l	(sp)+,d4
	rts
