; 64-bit signed divide: d0:d1 = d2:d3 / d0:d1 truncated toward zero.
; Changes d0 and d1 only.
	xdef	___divdi3
	xdef	__divdi3
	xref	___divmoddi4
	section	text
___divdi3:
__divdi3:
	movem.l	d2-d3,-(sp)
	jsr	___divmoddi4
	movem.l	(sp)+,d2-d3
	rts
