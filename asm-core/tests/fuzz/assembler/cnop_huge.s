; options dialect=vasm
	dc.b	3
	cnop	21474836470,4
	cnop	0,$80000000
	dc.b	4
