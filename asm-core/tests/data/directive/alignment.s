; options dialect=vasm
	dc.b	1
	even
	dc.b	2
	align	2
	dc.b	3
	cnop	0,4
	dc.b	4
	cnop	2,4
	dc.b	5
	odd
	dc.b	6
	odd
	dc.b	7
	data
	dc.b	8
	cnop	0,4
	dc.b	9
