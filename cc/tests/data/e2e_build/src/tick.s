; The argument in d0, plus one.
	xdef	_tick
_tick:
	addq.l	#1,d0
	rts
