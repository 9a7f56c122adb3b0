; options dialect=devpac2
; An alias used inside the brackets of an effective address before it is
; made is reported at its name.
	move.l	(ptr),d0
ptr	equr	a1
	move.l	(ptr),d2
