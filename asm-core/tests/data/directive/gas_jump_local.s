; options dialect=gas
# A forward JMP or JSR to a label in reach is written PC-relative, whether the
# label is a numeric local label or an .L name.
	.text
f:	jsr 1f
	jmp .L3
	rts
1:	rts
.L3:	nop
	jsr 2f
	rts
	jmp 1b
2:	rts
