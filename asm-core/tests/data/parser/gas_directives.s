; options dialect=gas
	.section .text.startup,"ax",@progbits
	.globl	main
	.type	main,@function
main:
	link.w	%fp,#-8
	moveml	%d2-%d4/%a2,%sp@-
	movel	%a0@(8),%d0
	movel	%a1@(%d1:l:4),%d2
	movew	%a6@+,%d3
1:	subql	#1,%d0
	jne	1b
	.p2align 2
	.balign	4,0
	.skip	8
	.space	16,0x4e
	.fill	4,2,0xffff
	.asciz	"hi","x"
	.byte	1,2,3
	.long	4 * 2
	.size	main,.-main
	.local	.L1, .L2
	.hidden	helper
	.weak	maybe
	.comm	buf,64,4
	.loc	1 20 3
	.file	"t.c"
	.cpu	68020
	.type	x,@tls
	.section .bss,"aw",@nobits,4
	.ident	"compiler"
	.if	1
	movel	([8,%a0],%d0.l*4,12),%d1
	.else
	moveml	%d0-%d7/%a0-%a6,-(%sp)
	.endif
	.ifdef	main
	nop
	.endif
2:	bra	2b
.Lend:	rts
