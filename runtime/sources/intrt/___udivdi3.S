; 64-bit unsigned divide: d0:d1 = d2:d3 / d0:d1. Changes d0 and d1 only.
	xdef	___udivdi3
	xdef	__udivdi3
	xref	___udivmoddi4
	section	text
___udivdi3:
__udivdi3:
	movem.l	d2-d3,-(sp)
	jsr	___udivmoddi4
	movem.l	(sp)+,d2-d3
	rts
