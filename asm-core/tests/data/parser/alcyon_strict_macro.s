; options dialect=alcyon warn strict-dialect
m	macro
	nop
	endm
