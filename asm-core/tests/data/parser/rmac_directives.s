; options dialect=rmac
	.68020
	.68882
	.6502
	mc68030
	opt	+Oall,O+
	.long
	.jerry
x	equ	1
