; Motorola syntax, the register convention: the argument in d0 times eight.
	xdef	_scale8
_scale8:
	lsl.l	#3,d0
	rts
