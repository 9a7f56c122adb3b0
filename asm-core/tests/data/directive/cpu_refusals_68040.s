; options dialect=gas cpu=4
	movec caar,d0
	movec msp,d1
	movec tc,d2
	movec pcr,d3
	movec cacr,d4
	movec mmusr,d5
	bfextu d0{1:2},d1
	movec buscr,d6
