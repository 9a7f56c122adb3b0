| Pterm's code is the outcome.
	.globl	_start
_start:
	move.w	#3,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1
