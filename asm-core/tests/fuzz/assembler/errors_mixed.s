; options dialect=devpac3
	move.l	d0,d9
	bra.s	nowhere
	frob	d0
	dc.b	300
	include	missing.s
	moveq	#1000,d0
	endm
