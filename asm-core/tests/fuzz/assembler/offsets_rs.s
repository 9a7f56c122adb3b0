; options dialect=devpac3
	rsreset
o_a	rs.l	1
o_b	rs.w	2
o_c	rs.b	3
	rseven
o_sz	rs.b	0
	rsset	100
o_d	rs.l	1
	move.l	o_b(a0),d0
	lea	o_sz(a1),a1
	dc.w	__RS
	offset	0
f_x	ds.w	1
f_y	ds.l	1
	section	text
	move.w	f_y(a0),d1
