; options dialect=vasm
	ifd	flag
	dc.b	1
	else
	dc.b	2
	endc
flag	equ	1
	if	later>4
	dc.b	$11
	else
	dc.b	$22
	endc
	ifeq	undefined_sym
	dc.b	$33
	endc
	ifne	undefined_sym
	dc.b	$44
	endc
later	equ	5
