; options dialect=gas
# Forms GCC writes: a section reopened by name keeps its attributes, .local
# with .comm allocates a local BSS symbol at its alignment, the W and L
# alignment forms, and byte immediates written as GNU as writes them.
	.section	.rodata.str1.1,"aMS",@progbits,1
.LC0:	.string	"a"
	.text
	cmp.b #-2,%d1
	.balignw 4,0x4e71
	.p2alignl 2,0x4e714e71
	rts
	.section	.rodata.str1.1
.LC1:	.string	"b"
	.bss
	.zero 1
	.local	buf
	.comm	buf,8,4
	.comm	shared,4,2
