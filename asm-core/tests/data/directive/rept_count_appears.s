; options dialect=vasm
; An emitting body whose count is defined only after it: the probe pass
; could not run it, and nothing may move once the layout is settled.
	rept	count
	dc.w	1
	endr
count	equ	2
