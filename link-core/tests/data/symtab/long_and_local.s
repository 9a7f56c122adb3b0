| Global and local labels of every region, a name longer than eight
| characters, a weak definition and an absolute symbol.
	.globl	_start, a_rather_long_function_name, counter, LIMIT
	.weak	maybe
	.set	LIMIT, 0x1234
_start:	jsr	a_rather_long_function_name
inner:	rts
a_rather_long_function_name:
	rts
maybe:	nop
	.data
table:	.long	inner
	.bss
counter:	.space	4
