; options dialect=devpac2
; Register aliases made inside a macro body are active after the call:
; the operands that name them were parsed as plain names and are parsed
; again with the aliases.
regs	macro
cnt	equr	d3
ptr	equr	a2
	endm
	regs
	move.l	cnt,d0
	move.w	(ptr)+,cnt
	lea	4(ptr),ptr
	move.l	d1,d1
push	macro
	move.l	\1,-(sp)
	endm
	push	cnt
	push	(ptr)
