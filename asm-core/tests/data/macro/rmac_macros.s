; options dialect=rmac
	.macro	ld reg, val
	.if	\?val
	move.l	#\val,\reg
	.else
	clr.l	\reg
	.endif
	.endm
	.macro	mv src, dst
	move\! \src,\dst
	.endm
	.macro	spin cnt
lp\~:	dbra	\cnt,lp\~
	.endm
	.macro	cnt
	dc.b	\#
	.endm
	ld	d0,5
	ld	d1
	mv.w	d2,d3
	mv.b	d4,d5
	spin	d6
	spin	d7
	cnt	1,2,3
	cnt
	.rept	2
	nop
	.endr
	.macro	count3
n	set	0
:again
	dc.b	n
n	set	n+1
	.if	n<3
	goto	again
	.endif
	.endm
	count3
