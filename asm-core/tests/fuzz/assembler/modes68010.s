; options dialect=devpac3 cpu=1
	movec	vbr,d0
	movec	d1,sfc
	moves.l	(a0),d0
	move	ccr,d2
	rtd	#4
	bkpt	#3
