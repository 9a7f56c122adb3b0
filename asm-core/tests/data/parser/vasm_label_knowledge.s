; options dialect=vasm warn
k1	setstr	'no'
k2	setstr	'no'
k3	setstr	'no'
k4	setstr	'no'
k5	setstr	'no'
k6	setstr	'no'
k7	setstr	'no'
first	nop
	ifd	first
k1	setstr	'yes'
	endc
	ifd	later
k2	setstr	'yes'
	endc
later	nop
.loc	nop
	ifd	.loc
k3	setstr	'yes'
	endc
other	nop
	ifd	.loc
k4	setstr	'yes'
	endc
	if	undecided
maybe	nop
	endc
	ifd	maybe
k5	setstr	'yes'
	endc
	iif	undecided,seen	setstr	'x'
	ifd	seen
k6	setstr	'yes'
	endc
	iif	1,kept	setstr	'x'
	ifd	kept
k7	setstr	'yes'
	endc
all	setstr	k1+k2+k3+k4+k5+k6+k7
