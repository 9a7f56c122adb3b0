; options dialect=devpac3
ptr	equr	a5
cnt	equr	d7
regs	reg	d0-d2/a0
	move.l	(ptr)+,cnt
	movem.l	regs,-(sp)
	movem.l	(sp)+,regs
	rts
