; Double-precision negate: d0:d1 = -d0:d1, the sign bit flipped (NaNs
; too). Changes d0 only.
	xdef	__negdf2
	section	text
__negdf2:
	bchg	#31,d0
	rts
