; options dialect=vasm
; REPT bodies end at ENDM, endr or a dot before ENDR; a label in
; front of ENDR is a line of the body. IRPC takes a name, a string or the rest of its line.
	rept 2
	nop
	endm
	rept 1
	nop
	endr
	rept 3
lab	endr
	moveq #1,d0
	.endr
	irpc c,1+2 3
	dc.b "\c"
	endr
	irpc c,
	endr
	irpc c,"ab"
	dc.b "\c"
	endr
	macro open
	nop
	moveq #2,d1
