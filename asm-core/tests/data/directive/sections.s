; options dialect=devpac3
	section	code,code
	dc.w	1
	section	data,data
d1:	dc.l	d1
	section	bss,bss
b1:	ds.l	4
	text
	dc.w	2
	data
	dc.b	3
