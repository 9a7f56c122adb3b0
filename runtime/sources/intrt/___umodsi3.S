; 32-bit unsigned remainder: d0 = d0 mod d1. Changes d0 and d1 only.
	xdef	___umodsi3
	xdef	__umodsi3
	xref	___udivsi3
	section	text
___umodsi3:
__umodsi3:
	jsr	___udivsi3
	move.l	d1,d0
	rts
