; options dialect=devpac1
	rept	2
	nop
	endr
	irp	x,a,b
	endr
	ifc	'a','a'
	endc
	section	data
	opt	case,p=68000
	bss
	rs.w	1
