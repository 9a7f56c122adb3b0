; options dialect=mwc output=lout
	.shri
start:	move.l	d0,d1
	bra	start
	.prvd
word:	.word	1,2,3
	.byte	4
