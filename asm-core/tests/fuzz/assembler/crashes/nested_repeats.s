; options dialect=vasm
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	nop
	endr
	endr
	endr
	endr
	endr
	endr
	endr
	endr
	endr
	endr
