| Dividing by zero traps after the DIVU.
	.globl	_start
_start:
	moveq	#0,%d1
	moveq	#9,%d0
	divu	%d1,%d0
	clr.w	-(%sp)
	trap	#1
