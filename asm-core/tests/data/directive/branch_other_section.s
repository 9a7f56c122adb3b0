; options dialect=vasm
; A branch to a label of another section is the linker's to resolve: the
; unsized and word forms are written as the word form with a relocation,
; the short form as the short one, however near the label may lie.
	section	one,code
start:	bra	there
	beq	there
	bsr	there
	bra.s	there
	bra.w	there
	rts
	section	two,code
there:	rts
	bra	start
