; options dialect=vasm
	dc.x	0.0
	dc.x	-2.0
	dc.x	1e-310
	dc.p	1.0
	dc.p	-12.5
	dc.p	1e-20
	dc.p	0.0
