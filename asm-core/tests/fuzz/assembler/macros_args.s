; options dialect=devpac3
push	macro
	move.\0	\1,-(sp)
	ifgt	narg-1
	push.\0	\2,\3,\4
	endc
	endm
pop	macro	reg
	move.l	(sp)+,\reg
	endm
	push.l	d0,d1,d2
	push.w	#4
	pop	d0
lbl	macro
\1\@:	dc.b	\@
	bra.s	\1\@
	endm
	lbl	x
	lbl	y
