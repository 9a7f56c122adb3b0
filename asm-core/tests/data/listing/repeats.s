; options cpus=0
; Each statement of a repeat block is listed on its own.
main:
	rept	3
	nop
	endr
	rts
