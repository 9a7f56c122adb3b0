; options dialect=devpac3
; Forward REPT counts that need no error: definition-only bodies inside a
; macro and an IRP, which the replay runs again with the count defined
; after them, and an emitting body whose count turns out below 1.
n	set	0
bump	macro
	rept	cnt
n	set	n+1
	endr
	endm
	bump
m	set	0
	irp	step,1,2
	rept	cnt
m	set	m+\step
	endr
	endr
	dc.b	n,m
	rept	none
	dc.b	$ff
	endr
	dc.b	1
cnt	equ	3
none	equ	-1
