; options dialect=gas
# Compared with GNU as byte for byte: a macro defined while another one
# runs is unknown when the source is parsed, so a line naming it in the
# label column reads as a label first; once the macro exists the line is a
# call with its arguments. The same word followed by a colon stays a label.
	.macro	mk
	.macro	put v, w=0
	.byte	\v, \w
	.endm
	.endm
	mk
put 7
put 8, 9
put: .byte 1
