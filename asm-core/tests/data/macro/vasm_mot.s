; options dialect=vasm
; Motorola syntax: named and numbered parameters, defaults, \@, NARG,
; MEXIT, nested definitions, REPT, IRP, IRPC and IF/ELSE.
	macro	clrn
	rept	\1
	clr.w	(a0)+
	endr
	endm
push	macro	reg
	move.l	\reg,-(sp)
	endm
pair	macro
	if	narg=2
	move.w	\1,\2
	else
	move.w	\1,d7
	endif
	endm
def	macro
\1	macro
	moveq	#\2,d0
	endm
	endm
loop	macro
.l\@	dbf	\1,.l\@
	endm
	clrn	2
	push	d3
	push	a5
	pair	d0,d1
	pair	d2
	def	three,3
	three
	loop	d4
	irpc	c,ab
	dc.b	'\c'
	endr
	irp	v,10,20
	dc.w	\v
	endr
stopper	macro
	rept	5
	dc.b	1
	mexit
	endr
	dc.b	2
	endm
	stopper
	dc.b	3
