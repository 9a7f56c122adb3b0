; options dialect=vasm
; Jumps and operands at plain numbers: a jump to an address stays a jump,
; whether the number is known at once or only from an equate further on,
; and an address is written short when it fits a word and is not written
; long, as the final pass writes it.
start:	jmp	4
	jsr	126
	jmp	$8000
	jmp	$1000.l
	jmp	ahead
	jsr	far
	jsr	ahead.l
	move.w	ahead,d0
	move.w	ahead.l,d1
	lea	ahead+8,a0
	move.w	ahead+near,d2
	jmp	near
near:	rts
ahead	equ	4
far	equ	$12345
