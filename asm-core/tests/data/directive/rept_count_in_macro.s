; options dialect=devpac3
; The REPT checks inside a macro and an IRP report at the line that
; started the expansion.
n	set	0
	rept	cnt
n	set	n+1
	endr
fill	macro
	rept	\1
	dc.b	0
	endr
	endm
	fill	n
	irp	v,count
	rept	\v
	dc.b	1
	endr
	endr
cnt	equ	3
count	equ	2
