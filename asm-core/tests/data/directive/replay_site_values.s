; options dialect=devpac3
; An equate that follows a label the branches move is defined again after
; relaxation, and reads the SET symbol as it stood at the equate, not as
; it is set further down.
x	set	1
e	equ	fwd+x
x	set	5
	bra	fwd
	dc.l	e
fwd	nop
	dc.l	e,x
