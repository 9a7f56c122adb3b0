; options dialect=gas
# Compared with GNU as byte for byte: the empty separator \() ends a
# parameter reference, in macro bodies and in .irp bodies inside them.
	.macro	stash reg, tag
\tag\()_\reg\()_slot:
	move.l	%\reg, -(%sp)
	.long	\tag\()_\reg\()_slot
	.endm
	.macro	pair a
	.irp	r, 0, 1
	moveq	#\a\()\r, %d\r
	.endr
	.endm
	stash	d2, keep
	stash	a3, hold
	pair	1
