; options dialect=vasm
	dc.b	1
	cnop	0-32768,4
	dc.b	2
