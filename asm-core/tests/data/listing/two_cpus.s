; options cpus=0,3
first:
	move.l	(a0)+,d0
	add.l	d0,d1
	nop
	mulu	d2,d3
second:
	divu	#3,d3
	rts
