; options dialect=vasm
; Once string variables are in use, IFC, IFNC and IFB read a bracketed
; name as the variable's text; a bracket inside quotes is text.
	ifc	[v],abc
	dc.b	1
	endc
v	setstr	'abc'
	ifc	[v],abc
	dc.b	2
	endc
	ifc	"[v]",abc
	dc.b	3
	endc
	ifnc	[v],abd
	dc.b	4
	endc
e	setstr	''
	ifb	[e]
	dc.b	5
	endc
lab	nop
.w	setstr	'q'
	ifc	[.w],q
	dc.b	6
	endc
