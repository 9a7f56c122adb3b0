; options dialect=vasm
	section	code
start:	lea	var,a0
	move.l	#buf,d0
	jsr	ext
	section	data
var:	dc.l	start,buf
	section	bss
buf:	ds.b	64
	section	code
	rts
	xref	ext
	xdef	start
	public	var
