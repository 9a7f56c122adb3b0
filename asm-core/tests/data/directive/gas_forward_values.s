; options dialect=gas
# A label further down used as a value, not a distance: the immediate and
# the displacements keep their fields (each holds a relocation), however
# near the label lies.
	.text
	move.l #lab,%d0
	move.l lab(%a4),%d1
	move.w lab+2(%a3,%d3.l),%d1
	addq.l #1,%d0
lab:
	nop
	move.l #lab,%d0
	move.l lab(%a4),%d1
