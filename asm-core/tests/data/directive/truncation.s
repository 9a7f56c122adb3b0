; options dialect=gas
# Compared with GNU as: integer items keep their low bytes and say so when
# the value fits neither unsigned nor, negated, in the width.
	.byte	300
	.byte	-255
	.byte	-256
	.word	70000
	.byte	255, -1
	.word	-65536
	.word	-65535
	.long	0x100000000
	.long	-1
