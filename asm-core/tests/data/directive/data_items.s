; options dialect=vasm
	dc.b	1,2,300,-1
	dc.w	-1,$1234
	dc.l	$deadbeef
	dc.b	"ab",0
	even
start:	dc.l	start+8
	dc.w	fwd-*
	dc.s	1.0
	dc.d	1.0
	dc.x	1.0
	dc.w	1e30
	dc.b	1.9
fwd:	dc.l	extsym+4
	ds.w	3
	dcb.w	2,$55aa
	xref	extsym
