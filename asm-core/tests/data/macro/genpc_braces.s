; options dialect=genpc
; Brace bodies: a macro, IF with ELSE and REPEAT written with braces.
twice	macro {
	\1
	\1
	}
	twice	nop
	if 1 {
	moveq	#1,d0
	} else {
	moveq	#2,d0
	}
	if 0 {
	moveq	#3,d0
	} else {
	moveq	#4,d0
	}
	repeat 2 {
	rts
	}
