; options dialect=gas
	.byte	1,2
	.org	8,0xff
	.byte	3
	.org	12
	.byte	4
	.p2align 3
	.byte	5
	.balign	4
	.long	. 
	.section .rodata.str,"aMS"
	.asciz	"hi"
