; options dialect=gstasm output=gst
	section	text
	xdef	start
	xref	ext
start:	jsr	ext
	move.l	#data1,d0
	section	data
data1:	dc.l	start
	section	bss
	ds.w	8
