; options dialect=vasm
1:	nop
	bra	1b
	bra	2f
2:	dbra	d0,1b
1:	bra.s	1b
