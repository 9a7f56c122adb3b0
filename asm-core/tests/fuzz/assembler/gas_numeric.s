; options dialect=gas
1:	nop
	bra	1b
	beq	2f
2:	rts
	.p2align 2
	.balign	4,0
	.skip	3
	.fill	2,2,0x4e71
