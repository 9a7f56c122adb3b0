; options dialect=vasm
	ifd	b
a	equ	1
	endc
	ifnd	a
b	equ	1
	endc
	if	later>4
	dc.b	$11
	endc
later	equ	5
