; options dialect=devpac3
; Definitions built on labels move with the relaxed layout. X names the
; middle of an instruction whose label moves when the branches before it
; shrink: the branches to it, forward and backward, bind to that position
; and take the short form, as the branches to a label there would.
	bra	X
	bra	F1
	nop
F1	bra	F2
	nop
F2	bra	F3
	nop
F3	bra	F4
	nop
F4	dcb.w	50,$4e71
L	move.l	#$12345678,d0
X	equ	L+2
	dcb.w	56,$4e71
	bra	F5
	nop
F5	bra	F6
	nop
F6	bra	X
	rts
