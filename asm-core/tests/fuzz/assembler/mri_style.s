; options dialect=mri
	section	code
start	move.l	d0,d1
	lea	tab,a0
	bra	start
tab	dc.l	start
	end
