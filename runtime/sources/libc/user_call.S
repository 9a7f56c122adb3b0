; user_call.o of libc.a: calls into the program's own functions with the
; program's A6. The library is built without small data and may hold a
; value of its own in A6, while a small-data program reaches its globals
; through A6; qsort's and bsearch's comparators and the atexit functions
; are called through here.
;
; The caller stores the function's address in __kz_user_fn and calls
; __kz_call_user2 (two pointer arguments) or __kz_call_user0 (none) as it
; would call the function. The thunk touches only SP and A6: arguments in
; registers pass through, the two stacked arguments are copied below the
; saved A6 (for a call without stacked arguments they are two unused
; longs), the result registers come back as the function left them. The
; function's address is read before the function runs, so a function that
; calls qsort again is safe.
	xdef	___kz_call_user2
	xdef	___kz_call_user0
	xdef	___kz_user_fn
	xref	___kz_user_a6

	section	text
___kz_call_user2:
___kz_call_user0:
	move.l	a6,-(sp)
	move.l	12(sp),-(sp)
	move.l	12(sp),-(sp)
	move.l	___kz_user_a6,a6
	pea	.back(pc)
	move.l	___kz_user_fn,-(sp)
	rts
.back:
	addq.l	#8,sp
	move.l	(sp)+,a6
	rts

	section	bss
___kz_user_fn:
	ds.l	1
