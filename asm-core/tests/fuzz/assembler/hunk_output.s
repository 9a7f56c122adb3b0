; options dialect=devpac3 output=hunk
	xdef	main
	xref	ext
	section	code,code
main:	lea	table(pc),a0
	move.l	ext,d0
	jsr	ext
	move.l	#buf,(a0)
	rts
	section	data,data
table:	dc.l	main,ext+4
	dc.w	1,2
	section	bss,bss
buf:	ds.l	10
