; options dialect=devpac3
	opt	o+,d-,p=68020
	section	text
	xdef	start,finish
	xref	extfun
DEBUG	equ	1
COUNT	=	4
	rsreset
fld_a	rs.w	1
fld_b	rs.l	2
fld_len	rs.b	0
start:	movem.l	d0-d3/a0-a2,-(sp)
	movem.l	(sp)+,d0/d2/a7
.loop	move.l	([8,a0],d0.l*4,12),d1
	move.w	([a1,d2.w],4),d3
	move.l	(16,[a0]),d4
	lea	(8,za1,d0.l),a2
	mulu.l	d1,d2:d3
	dbra	d7,.loop
	ifne	DEBUG
	bsr	trace
	else
	nop
	endc
	ifd	undefined_name
	illegal
	endc
	if	COUNT>=3
	dc.b	'ABC',"de",0
	elseif	COUNT=2
	dc.w	2
	else
	dc.l	1
	endc
	rept	COUNT
	nop
	endr
	irp	reg,d0,d1,d2
	clr.l	\reg
	endr
finish:	rts
	data
table:	dc.w	1,2,3,
	ds.l	4
	dcb.b	8,$ff
	even
	cnop	0,4
	bss
buffer:	ds.b	256
	include	"macros.i"
	incbin	data.bin,16,32
	end
	nop
