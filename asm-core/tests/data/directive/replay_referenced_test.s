; options dialect=rmac
; The referenced test in a definition the replay runs again answers as
; it did at its place: a name referenced only further down is not
; referenced yet there.
	bra	fwd
r1	=	^^referenced used+fwd-fwd
	dc.l	used
r2	=	^^referenced used+fwd-fwd
	dc.l	r1,r2
fwd:	nop
used	=	7
