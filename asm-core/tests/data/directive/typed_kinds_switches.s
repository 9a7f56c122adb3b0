; options dialect=vasm switches=0xffffffff
; Every optimisation switch on: LEA of a small displacement on its own
; register as ADDQ, CLR.L Dn as MOVEQ, the MOVEM forms, jumps and branches
; within reach, the quick and word forms of immediates.
	xref	ext
start:
	lea	4(a2),a2
	lea	8(a2),a2
	lea	9(a2),a2
	lea	4(a2),a3
	lea	0(a1),a1
	clr.l	d3
	clr.l	(a0)
	movem.l	(a0),a1
	movem.l	(sp)+,a2/a3
	movem.l	(sp)+,ext
	movem.w	(a0),d2
	move.l	#3,d0
	move.l	#ext,d1
	add.l	#3,d0
	add.w	#100,a0
	sub.l	#8,a1
	cmpa.l	#5,a0
	adda.l	#$1000,a3
	move.l	start,d2
	move.l	0(a0),d1
	move.l	$10.l,d0
	move.l	$10,d0
	jmp	next
	jsr	sub
	jmp	ext
	jsr	far
	bra	next
	beq	next
	tst.w	0(a1)
	pea	start
	lea	start,a0
	movea.l	#next,a4
next:
	nop
sub:
	rts
far	equ	start+$10000
