; options dialect=alcyon warn
m	macro
	nop
	endm
	section	15
	section	14
	comline	4
	comm	buf,16
