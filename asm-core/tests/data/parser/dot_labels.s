; options dialect=devpac3 strict
.loc	bra.s	.loc
.x:	nop
