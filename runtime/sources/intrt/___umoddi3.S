; 64-bit unsigned remainder: d0:d1 = d2:d3 mod d0:d1. Changes d0 and d1 only.
	xdef	___umoddi3
	xdef	__umoddi3
	xref	___udivmoddi4
	section	text
___umoddi3:
__umoddi3:
	movem.l	d2-d3,-(sp)
	jsr	___udivmoddi4
	move.l	d2,d0
	move.l	d3,d1
	movem.l	(sp)+,d2-d3
	rts
