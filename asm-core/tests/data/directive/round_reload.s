; options dialect=devpac3
; A condition on labels further down is false in the first round's probe
; pass and true in its layout pass; the second round starts with the
; labels' values, its probe pass reads them through the forward
; references, and the round agrees. The equate after the labels is known
; in the second round's probe pass too.
	ifeq	fin-top-4
	nop
	endc
	ifne	size-4
	dc.b	1,2
	endc
top	nop
	nop
fin	nop
size	equ	fin-top
