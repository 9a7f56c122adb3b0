; options dialect=devpac3
; A byte immediate that names a value the linker places is an 8-bit
; relocation at the low byte of its extension word; a MOVEM mask written
; as such a value is the mask word with a 16-bit relocation. The -(An)
; form takes its mask reversed, which no relocation can do: refused.
	xref	ext
lab	nop
	move.b	#ext,d0
	move.b	#lab+2,(a1)
	ori.b	#ext,d1
	andi.b	#later,(a0)
	cmpi.b	#ext+3,d2
	ori	#ext,ccr
	andi	#lab,ccr
	eori	#later,ccr
	move.b	#later-lab,d3
	movem.l	#ext,(a0)
	movem.w	#later,4(a2)
	movem.l	(sp)+,#ext
	movem.l	(a0),#lab+1
	movem.l	#%11,-(sp)
	movem.l	#ext,-(sp)
	movem.w	#later,-(a1)
later	nop
