; options dialect=gas
# GNU's spelling of the same: moveq of a label or an external is an 8-bit
# relocation; addq, shifts and trap of one are refused.
lab:	nop
	moveq	#lab,%d0
	moveq	#ext,%d1
	moveq	#ext+3,%d2
	moveq	#lab-.,%d3
	addql	#lab,%d0
	lslw	#ext,%d1
	trap	#ext
