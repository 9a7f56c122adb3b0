; options dialect=devpac3
a	equ	1
	ifeq	a
	dc.b	0
	elseif
	ifne	a-1
	dc.b	1
	else
	dc.b	2
	endc
	endc
	ifc	"x","x"
	dc.b	3
	endc
	ifnc	'a','b'
	dc.b	4
	endc
	ifd	a
	ifnd	b
	dc.b	5
	endc
	endc
	iflt	-1
	dc.b	6
	endc
