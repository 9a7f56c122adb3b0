; options dialect=devpac3
; REPT blocks that only define things: the replay runs them again with
; the values it settles, after the SET before them, so the names they
; define end as the source says, also with a count defined after them.
n	set	0
	rept	cnt
n	set	n+1
	endr
	rept	2
m	set	n*2
	endr
	dc.b	n,m
cnt	equ	3
	rept	cnt-2
here
	endr
	dc.w	here
