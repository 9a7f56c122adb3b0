; options dialect=rmac
; The defined test in a definition the replay runs again answers for the
; place it stands: a name defined further down is not defined yet there,
; one defined above is (true is 1 in this dialect).
	bra	fwd
a	=	^^defined later+fwd-fwd
b	=	^^defined a+fwd-fwd
	dc.l	a,b
fwd:	nop
later	=	fwd+2
