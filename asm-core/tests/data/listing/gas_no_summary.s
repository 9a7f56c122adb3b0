; options dialect=gas no-summary cpu=2
	.text
	.globl	f
f:
	link.w	%a6,#0
	move.l	8(%a6),%d0
	unlk	%a6
	rts
