; options dialect=devpac3
; Unsized forward branches relax to the short form when the target is in
; reach, as backward ones do: a target 126 bytes on takes the short form, one
; 128 bytes on the word form.
L0	bra	L1
	beq	L1
	bsr	L1
	nop
L1	bne	L0
	bra	L2
	dcb.w	63,$4e71
L2	bra	L3
	dcb.w	64,$4e71
L3	bcs	L0
	rts
