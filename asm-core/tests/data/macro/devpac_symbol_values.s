; options dialect=devpac3
; \<name> in a macro body stands for the value of an absolute symbol
; defined before the call. A name that is no such symbol (not yet defined,
; or not defined at all) is an error at the call, not an item that
; silently reads as nothing.
val	equ	5
m	macro
	dc.b	\<val>+1
	dc.b	\<later>
	dc.b	\<NOPE>+0
	dc.b	2
	endm
	m
later	equ	7
