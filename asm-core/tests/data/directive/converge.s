; options dialect=vasm
	if	x=0
x	equ	1
	else
x	equ	0
	endc
