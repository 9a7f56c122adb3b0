// Forward references to labels of this section as values (immediates,
// displacements): each keeps the field that holds a relocation, with the
// relocations GNU as writes, however near the label lies.
	move.l #lab,d0
	move.l lab(a4),d1
	move.w lab+2(a3,d3.l),d1
	lea lab(a2),a3
	addi.l #lab,d2
	adda.l #lab,a1
	move.l #lab,d3
	cmpi.l #lab+4,d4
	moveq #lab,d5
	stop #lab
	link a5,#lab+4
	move.b #lab,d0
	ori.b #lab+1,d1
	andi.b #lab,(a0)
	cmpi.b #lab,d2
	ori #lab,ccr
	andi #lab,ccr
	eori #lab,ccr
	movem.l #lab,-(sp)
	movem.l #lab,(a0)
	movem.l (sp)+,#lab
	btst #lab,d0
	bset #lab+1,(a0)
lab:
	nop
	move.l #lab,d0
	move.l lab(a4),d1
	moveq #lab+2,d6
	stop #lab+2
	move.b #lab+2,d0
	ori.b #lab,d1
	andi.b #lab,(a0)
	cmpi.b #lab,d2
	ori #lab,ccr
	andi #lab+1,ccr
	eori #lab,ccr
	movem.l #lab,-(sp)
	movem.w #lab+2,(a0)
	movem.l (a0)+,#lab
	bchg #lab,4(a1)
	bclr #lab+2,d7
