; options dialect=vasm strict
	move.l d0,d1 junk
move.l d0,d1)
. 5
-x
(comment)
--- separator
1: nop
	add.w #1,(
	lea (a0,d0.b),a1
	move.l	#1,
