; options dialect=vasm warn
v	setstr	'abc'
	ifc	[v],abc
yes	nop
	endc
	ifc	"[v]",abc
	endc
	ifeq	undefined_sym
maybe	nop
	endc
	ifd	maybe
	nop
	endc
	iif	1,nop
	iif	0,xyz	equ	1
	ifmacrod	m
	endc
m	macro	a,b=5,c:REQ,d=
	move.l	\1,\2
	endm
	ifb
	endc
	ifnb	x
	endc
	if	1
	if	0
	nop
	elseif	1
	rts
	else
	illegal
	endc
	endc
	endif
	else
	rem
	text here
	erem
	endm
s2	setstr	v+'def',"x"
	dc.b	1:v
	local
	opsyn	loadq,moveq
	loadq	#1,d0
lab	equr	a5
	move.l	(lab)+,d0
regs	reg	d0/a1
	reg	d0
	print	'Value: ',/x 42,10
	fail	"bad"
	cpu	68070
	fpu	68881
	pushcpu
