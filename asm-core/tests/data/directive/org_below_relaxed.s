; options dialect=gas
# Two forward branches fit below the .org while they are short; once the
# layout has made them words the code before the .org passes its target.
	jra	far
	jra	far
	.org	6
	.rept	100
	nop
	.endr
far:	rts
