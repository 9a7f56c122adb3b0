; options dialect=gas
	movel	%d0,%d1
	move.l	#1 *2,%d0
foo::	movew	(%a0),%d0
1:	bra	1b
	lea	(-8,%a6),%a0
