; options dialect=devpac3
size	equ	later-first
first:	dc.w	1,2
later:
twice	equ	size*2
x	set	1
x	set	x+1
y	=	x*10
	rsreset
f1	rs.w	2
f2	rs.l	1
f3	rs.b	1
	rseven
	dc.w	__G2
	dc.w	twice,y,__RS
	xdef	first
