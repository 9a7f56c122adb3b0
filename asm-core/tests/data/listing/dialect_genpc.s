; options dialect=genpc cpus=0
; An sc68/genpc source: brace bodies for the macro, the repeat and the
; conditional with its else branch, and local labels.
COUNT	equ	3
LOADW	macro {
	move.w	#\1,\2
	tst.w	\2
	}
start:	LOADW	5,d0
	moveq	#COUNT-1,d1
.loop:	add.w	d0,d2
	dbra	d1,.loop
	repeat COUNT {
	nop
	}
	if COUNT=3 {
	moveq	#1,d3
	} else {
	moveq	#2,d3
	}
next:	tst.w	d4
	beq.s	.loop
	moveq	#0,d4
.loop:	rts
	dc.b	"ab",0
	even
	dc.w	next-start
