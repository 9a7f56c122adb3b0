; options dialect=vasm
m	macro
	if	\1>2
	mexit
	endif
	dc.b	\1
	m	\1+1
	endm
	m	0
nest	macro
inner	macro
	dc.w	1
	endm
	endm
	nest
	inner
