; options dialect=vasm
; Byte immediates and MOVEM masks that name a value the linker places,
; as in the other Motorola dialects.
	xref	ext
lab	nop
	move.b	#ext,d0
	cmpi.b	#later,d2
	andi	#ext+1,ccr
	eori	#lab,ccr
	movem.l	#ext,(a0)
	movem.l	(sp)+,#later
	movem.l	#ext,-(sp)
later	nop
