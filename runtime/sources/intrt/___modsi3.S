; 32-bit signed remainder: d0 = d0 mod d1, with the sign of the dividend.
; Changes d0 and d1 only.
	xdef	___modsi3
	xdef	__modsi3
	xref	___udivsi3
	section	text
___modsi3:
__modsi3:
	move.l	d2,-(sp)
	move.l	d0,d2
	bpl.s	.a
	neg.l	d0
.a:
	tst.l	d1
	bpl.s	.b
	neg.l	d1
.b:
	jsr	___udivsi3
	move.l	d1,d0
	tst.l	d2
	bpl.s	.c
	neg.l	d0
.c:
	move.l	(sp)+,d2
	rts
