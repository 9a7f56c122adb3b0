; options dialect=sozobon cpus=0
; A Sozobon assembler source, which has no macros: a repeat, a
; conditional with an else branch, local labels and Sozobon's spellings.
COUNT	equ	3
	.text
start:	move.w	#5,d0
	moveq	#COUNT-1,d1
.loop:	add.w	d0,d2
	dbra	d1,.loop
	rept	COUNT
	nop
	endr
	ifeq	COUNT-3
	moveq	#1,d3
	else
	moveq	#2,d3
	endc
next:	tst.w	d4
	beq.s	.loop
	moveq	#0,d4
.loop:	rts
	dc.b	"ab",0
	even
	dc.w	next-start
