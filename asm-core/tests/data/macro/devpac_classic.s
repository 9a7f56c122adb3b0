; options dialect=devpac2
; Numbered arguments, NARG, \0 for the size, unique labels, MEXIT,
; nested calls, repeats and conditionals inside a body.
addn	macro
	ifeq	narg-1
	addq.l	#1,\1
	mexit
	endc
	addq.l	#\2,\1
	endm
mv	macro
	move.\0	\1,\2
	endm
wait	macro
lp\@	subq.w	#1,\1
	bne.s	lp\@
	endm
both	macro
	addn	\1
	mv.w	\1,\2
	endm
fill	macro
	rept	\1
	dc.b	\2
	endr
	endm
start	addn	d0
	addn	d1,3
	mv.l	d2,d3
	mv.b	(a0)+,d4
	wait	d5
	wait	d6
	both	d0,d1
	fill	3,$55
	irp	n,1,2
	dc.b	\n
	endr
	even
.loop	dbra	d7,.loop
	rts
COUNT	equ	5
sized	macro
	dc.b	\<COUNT>
	endm
	sized
	even
