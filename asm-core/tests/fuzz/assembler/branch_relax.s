; options dialect=vasm
start:	bra	far
	beq	start
	dcb.b	200,0
far:	bsr	start
	dcb.b	40000,0
	bra	start
