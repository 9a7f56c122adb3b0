; options dialect=gas cpu=2
# An explicit .l branch on a 68020 keeps the long form, however near its
# target lies.
	.text
f:	bra.l 1f
1:	bra.l f
	bsr.l 2f
	beq.l f
2:	rts
