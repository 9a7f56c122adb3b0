; options dialect=gas
# Compared with GNU as byte for byte: .macro with defaults, nested calls,
# .exitm, \@ labels, conditionals in bodies, .rept, .irp, .irpc, numeric locals.
	.macro	addn reg, val=1
	addq.l	#\val, \reg
	.endm
	.macro	save2 r1, r2
	move.l	\r1, -(%sp)
	move.l	\r2, -(%sp)
	.endm
	.macro	outer a
	save2	\a, %d7
	addn	\a, 2
	.endm
	.macro	early x
	moveq	#\x, %d0
	.exitm
	moveq	#99, %d0
	.endm
	.macro	loop n
lp\@:	subq.w	#1, \n
	bne.s	lp\@
	.endm
	.macro	cond v
	.if	\v
	move.w	#\v, %d1
	.else
	clr.w	%d1
	.endif
	.endm
	addn	%d0
	addn	%d1, 3
	save2	%d2, %a0
	outer	%d3
	early	5
	loop	%d4
	loop	%d5
	cond	0
	cond	7
	.rept	2
	nop
	.endr
	.irp	r, %d0, %d1, %d2
	tst.l	\r
	.endr
	.irpc	c, 123
	moveq	#\c, %d3
	.endr
	.rept	2
	.irp	k, 4, 5
	.byte	\k
	.endr
	.endr
1:	dbra	%d0, 1b
	bra.s	1f
	nop
1:	rts
