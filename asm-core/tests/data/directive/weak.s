; options dialect=gas
	.weak	wsym
	.globl	gsym
wsym:	.long	0
gsym:	.long	wsym+4
	.long	gsym
