; options dialect=mwc
	shri
	prvd
	bssd
