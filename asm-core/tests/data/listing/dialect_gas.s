; options dialect=gas cpus=0
; A GNU as source: a macro with named arguments, a repeat, a conditional
; with an else branch, numeric and .L local labels and GNU's spellings.
	.set	COUNT,3
	.macro	loadw val, reg
	move.w	#\val,\reg
	tst.w	\reg
	.endm
	.text
start:	loadw	5,%d0
	moveq	#COUNT-1,%d1
1:	add.w	%d0,%d2
	dbra	%d1,1b
	.rept	COUNT
	nop
	.endr
	.if	COUNT == 3
	moveq	#1,%d3
	.else
	moveq	#2,%d3
	.endif
next:	tst.w	%d4
	beq.s	.Lout
	moveq	#0,%d4
.Lout:	rts
	.ascii	"ab\0"
	.even
	.word	next-start
