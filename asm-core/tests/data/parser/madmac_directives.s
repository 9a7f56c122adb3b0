; options dialect=madmac
	.text
start::	move.l	#^^defined start,d0
	move.l	#^^streq a,b,d1
	move.w	#^^date,d2
	move.l	#^^frob x,d3
	moveq	#2+3*4,d4
	.phrase
	init	#4,$ff.b,1
	asciiz	"a\nb"
	dc.b	"\q"
	.globl	start
flag	==	3
	.if	flag>2
	nop
	.endif
	.page
	abs	$100
	goto	start
	undefmac	foo,bar
	cargs	#8,a.w,b.l,c
	pargs	x,y
.loop:	movem.l	d0-d7/a0-a6,-(sp)
	move.l	([4,a0,d1.w*2],8),d0
	dbra	d0,.loop
	.rept	2
	nop
	.endr
