; options dialect=vasm
; OPSYN synonyms made while a macro runs: the lines that use them were
; parsed before, as unknown instructions; they are parsed again with the
; synonyms in force. A synonym of a directive makes the line that
; directive; one of an instruction keeps the instruction's own reading.
defs	macro
	opsyn	emit,dc.b
	opsyn	ret,rts
	opsyn	setq,moveq
	endm
	defs
	emit	1,2
	ret
	setq	#3,d1
	emit	$ff
