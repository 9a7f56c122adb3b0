; options cpus=0,1,2
; EXG then an indexed MOVE pairs on the 68000 and 68010; a label line
; between the two keeps them apart.
pairs:
	exg	d0,d1
	move.w	0(a0,d2.w),d3
	exg	d0,d1
apart:
	move.w	0(a0,d2.w),d3
	lsl.w	#1,d4
	add.w	2(a1,d5.w),d6
