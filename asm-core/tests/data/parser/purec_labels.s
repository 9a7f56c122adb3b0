; options dialect=purec
start
start2:	move.l	d0,d1
loop:	dbra	d0,loop
loop2	dbra	d0,loop2
	rts
