; options dialect=devpac3
; A label difference, defined before and after its labels, has its
; relaxed value in data and in an immediate. An alias of an alias binds
; as the position it ends at: Z of a label, Z3 of a label plus 2, Z2 of
; the location counter, forward and backward across shrinking branches.
D	equ	E-S
S	bra	F7
	nop
F7	nop
E	dc.w	D
	move.w	#D,d0
D2	equ	E-S
	dc.w	D2
	move.l	#D2,d1
	bra	Z
	bra	Z3
	bra	F8
	nop
F8	dcb.w	58,$4e71
Y	equ	L2
Z	equ	Y
Y3	equ	L2+2
Z3	equ	Y3
L2	move.l	#$12345678,d0
	nop
Y2	equ	*
Z2	equ	Y2
	bra	F9
	nop
F9	dcb.w	58,$4e71
	bra	Z2
	bra	Z
	rts
