; options dialect=vasm
	rept	20000
	nop
	endr
