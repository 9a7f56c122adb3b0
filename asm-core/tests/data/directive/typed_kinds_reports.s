; options dialect=vasm
; The 68000 forms that are errors, whichever road writes them: refused
; modes, sizes and operands, out-of-range quick values and counts.
	xref	ext
start:
	move.b	a0,d0
	move.b	d0,a0
	move.s	d0,d1
	movea.b	d0,a0
	moveq	#300,d2
	movem.l	d0,d1
	movep.w	d0,d1
	lea	d0,a0
	pea	d0
	pea	(a0)+
	exg	d0,(a0)
	ext.b	d3
	add.b	a0,d0
	addi.w	#1,a0
	addq.w	#9,d0
	subq.w	#0,d0
	addq.b	#1,a0
	and.w	a0,d0
	eor.l	d0,a0
	neg.l	a0
	mulu.w	a0,d1
	cmp.b	a0,d2
	rol.w	#9,d0
	bf	start
	scc	a0
	jmp	d0
	abcd	d0,(a0)
	tas	a0
	bra	start
	dbra	d0,start
	move.s	d0,a0
	move.d	#1,a1
