; 64-bit signed remainder: d0:d1 = d2:d3 mod d0:d1, with the dividend's
; sign. Changes d0 and d1 only.
	xdef	___moddi3
	xdef	__moddi3
	xref	___divmoddi4
	section	text
___moddi3:
__moddi3:
	movem.l	d2-d3,-(sp)
	jsr	___divmoddi4
	move.l	d2,d0
	move.l	d3,d1
	movem.l	(sp)+,d2-d3
	rts
