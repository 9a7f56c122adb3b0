| The ILLEGAL word.
	.globl	_start
_start:
	nop
	nop
	illegal
