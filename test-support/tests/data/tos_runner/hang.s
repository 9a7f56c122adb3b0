| A program that never ends runs into the frame limit.
	.globl	_start
_start:
	bra.s	_start
