; options dialect=vasm
; REPEAT bodies end at UNTIL or any of its six suffixed forms, whose
; suffix is not kept; of two conditions the second counts; a body cut by
; the end of input has the condition 1.
	repeat
	nop
	untilne d0
	repeat
	nop
	until d0
	repeat
	moveq #1,d1
	until a,b
	repeat
	nop
