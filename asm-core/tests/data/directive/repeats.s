; options dialect=vasm
	rept	3
	dc.b	$aa
	endr
count	equ	2
	rept	count
	dc.w	1
	endr
	rept	0
	dc.b	$ff
	endr
	irp	val,1,2,3
	dc.b	\val
	endr
	irpc	ch,xyz
	dc.b	'\ch'
	endr
