; Single-precision negate: d0 = -d0, the sign bit flipped (NaNs too).
; Changes d0 only.
	xdef	__negsf2
	section	text
__negsf2:
	bchg	#31,d0
	rts
