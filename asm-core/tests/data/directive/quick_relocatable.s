; options dialect=devpac3 cpu=1
; MOVEQ of a value the linker places is an 8-bit relocation at the data
; byte of the opcode word. The quick forms that keep a count or a vector
; in the opcode word have no room for one and are refused.
	xref	ext
lab	nop
	moveq	#lab,d0
	moveq	#ext,d1
	moveq	#ext+3,d2
	moveq	#later,d3
	moveq	#later-lab,d4
	addq.l	#lab,d0
	subq.w	#ext,d1
	lsl.l	#ext,d2
	ror.w	#later,d3
	trap	#lab
	bkpt	#ext
	addq.l	#later-lab,d5
later	nop
