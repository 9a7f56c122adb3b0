; options dialect=vasm
start:	nop
	local
.y	equ	2
	rept	.y
	nop
	endr
.l:	moveq	#.y,d0
	bra.s	.l
	local
.y	equ	5
.l:	moveq	#.y,d1
	bra.s	.l
