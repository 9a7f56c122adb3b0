; options dialect=madmac cpus=0
; A MadMac source: a macro with named arguments, a repeat, a conditional
; with an else branch, local labels and MadMac's dot spellings.
COUNT	=	3
	.macro	loadw	val,reg
	move.w	#\val,\reg
	tst.w	\reg
	.endm
	.text
start:	loadw	5,d0
	moveq	#COUNT-1,d1
.loop:	add.w	d0,d2
	dbra	d1,.loop
	.rept	COUNT
	nop
	.endr
	.if	COUNT=3
	moveq	#1,d3
	.else
	moveq	#2,d3
	.endif
next:	tst.w	d4
	beq.s	.loop
	moveq	#0,d4
.loop:	rts
	.dc.b	"ab",0
	.even
	.dc.w	next-start
