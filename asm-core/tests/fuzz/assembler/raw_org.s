; options dialect=vasm output=raw
	org	$1000
start:	move.w	#$2700,sr
	lea	start(pc),a0
	bra.s	start
	dc.w	*-start
	align	4
