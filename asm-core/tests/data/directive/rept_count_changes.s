; options dialect=devpac3
; The probe pass runs the second REPT with n = 0, before the replay gives
; the deferred body its count: the count it used is not the count n ends
; with.
n	set	0
	rept	cnt
n	set	n+1
	endr
	rept	n
	dc.b	0
	endr
cnt	equ	3
