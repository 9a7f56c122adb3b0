; options dialect=gas
; The probe pass sizes the jra as a word branch, takes the branch and
; runs the REPT with its count still unknown; pass 2 finds the jra short
; and does not take it, so the count is not judged and the next round
; settles the layout without the REPT.
start:	jra	far
mid:
	.ifeq	mid-start-4
	.rept	later
	.byte	0xee
	.endr
	.endif
	.byte	0x11
	.even
far:	nop
later = 2
