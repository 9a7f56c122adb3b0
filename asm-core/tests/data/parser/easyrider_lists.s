; options dialect=easyrider
L	setstr	$("a","b","c")
n	equ	$("b")::L
	dc.b	2::L
val	10
	move.l	#val,d0
