; options dialect=seka output=seka
	xdef	start
start:	move.l	#table,a0
	move.w	table+2,d0
	lea	start(pc),a1
	dc.b	$a0,$a5,$a1,$02
	rts
table:	dc.l	start,$a0a1a2a3
	dc.w	start
