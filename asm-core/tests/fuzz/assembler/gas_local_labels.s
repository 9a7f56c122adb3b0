; options dialect=gas
.L1:
	bra .L1
	move.l .L1(%pc),%d0
