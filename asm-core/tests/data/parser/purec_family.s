; options dialect=purec
	.text
	.globl	func
func:	movem.l	d3-d7/a2-a6,-(a7)
.l1:	move.l	([a0],d0.w*4),d1
	dbra	d1,.l1
	if	1
	moveq	#1,d0
	else
	moveq	#0,d0
	endif
	movem.l	(a7)+,d3-d7/a2-a6
	rts
	.data
tab:	dc.w	1,2
	.bss
buf:	ds.b	16
