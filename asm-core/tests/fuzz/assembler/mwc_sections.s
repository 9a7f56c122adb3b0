; dialect mwc
	shri
	prvd
	bssd
