; options dialect=vasm
; A deferred definition that reads a string variable takes the text the
; variable held at the definition, not the text it is given further down:
; as a number, through the character operator, and in a deferred REPT.
s	setstr	'AB'
e	equ	fwd+s
c	equ	fwd+2:s
	rept	2
r	set	fwd+1:s
	endr
s	setstr	'CD'
	bra	fwd
	dc.l	e,c,r
fwd	nop
	dc.l	e,c,r,s
