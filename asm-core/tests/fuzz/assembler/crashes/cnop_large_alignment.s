; options dialect=vasm
	dc.b	3
	cnop	0,$8000000
	dc.b	4
