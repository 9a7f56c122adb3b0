| A longword read at an odd address is an address error.
	.globl	_start
_start:
	nop
	move.l	1,%d0
	clr.w	-(%sp)
	trap	#1
