; options dialect=gfaasm
start
label::	nop
	dc.w	1
