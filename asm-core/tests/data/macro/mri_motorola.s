; options dialect=mri
; Motorola style: MACRO/ENDM with \1..\9, IFC text tests on arguments,
; NARG, MEXIT, \@ labels, a macro calling a macro, REPT and IRP.
clr2	MACRO
	IFC	'\2',''
	clr.\0	\1
	MEXIT
	ENDC
	clr.\0	\1
	clr.\0	\2
	ENDM
sum	MACRO
	dc.w	NARG
	IRP	v,\1,\2
	dc.w	\v
	ENDR
	ENDM
nest	MACRO
	clr2.w	\1
	sum	7,8
	ENDM
delay	MACRO
d\@	dbra	\1,d\@
	ENDM
	clr2.l	d0
	clr2.b	d1,d2
	sum	1,2
	nest	d3
	delay	d4
	delay	d5
	REPT	2
	nop
	ENDR
	rts
