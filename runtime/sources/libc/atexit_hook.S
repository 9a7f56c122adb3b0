; atexit_hook.o of libc.a: the exit-hook word and the program's A6 for
; programs linked without the start-up object, which otherwise defines
; them. The C library stores the address of its run-down routine in the
; hook; the A6 word stays 0 (such a program sets no small-data base).
	xdef	___kz_atexit_hook
	xdef	___kz_user_a6
	section	bss
___kz_atexit_hook:
	ds.l	1
___kz_user_a6:
	ds.l	1
