; options dialect=gas cpu=6 fpu=1
	mac.l	d0,d1
	mac.w	d0u,d1l,<<,acc1
	msac.l	a0,d1,>>,acc2
	mac.l	d0,d1,(a0)+,d2,acc3
	move.l	acc1,d3
	move.l	d2,macsr
	movclr.l	acc3,d1
	mov3q	#-1,(a1)
	tpf.l	#1
	stldsr	#0x2700
	intouch	(a3)
	wddata.w	(a0)
	bra.l	done
	rems.l	d4,d5:d6
done:
	halt
