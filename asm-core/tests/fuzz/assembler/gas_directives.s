; options dialect=gas
	.text
	.globl	main
main:
	link.w	%fp,#0
	movel	%d0,%sp@-
	movel	%a0@(8),%d1
	movel	%a0@(8,%d0:l:4),%d2
	jsr	foo
	.data
	.align	2
tab:	.long	main, tab+4
	.word	0x1234, -1
	.byte	1,2,3
	.ascii	"ab\n"
	.asciz	"c"
	.bss
	.lcomm	buf,16
	.comm	cbuf,8
	.section .rodata
	.set	k, 3
	.equ	m, k*2
	.if	m > 5
	.long	m
	.else
	.long	0
	.endif
	.rept	2
	.byte	0xaa
	.endr
	.macro	two a,b
	.word	\a,\b
	.endm
	two	1,2
