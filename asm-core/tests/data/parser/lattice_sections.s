; options dialect=lattice
	csect	text,0,,2
	comm	x,4
