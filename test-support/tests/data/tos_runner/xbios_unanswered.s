| XBIOS Random is not answered by the shim.
	.globl	_start
_start:
	move.w	#17,-(%sp)
	trap	#14
	clr.w	-(%sp)
	trap	#1
