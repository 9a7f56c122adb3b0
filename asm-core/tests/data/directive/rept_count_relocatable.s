; options dialect=vasm
start:
	dc.b	0
	rept	start
	dc.b	1
	endr
