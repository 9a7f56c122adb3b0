| Cconin is answered neither by the shim nor by Hatari.
	.globl	_start
_start:
	move.w	#1,-(%sp)
	trap	#1
	clr.w	-(%sp)
	trap	#1
