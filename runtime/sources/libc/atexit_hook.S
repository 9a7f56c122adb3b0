; atexit_hook.o of libc.a: the exit-hook word for programs linked without
; the start-up object, which otherwise defines it. The C library stores
; the address of its run-down routine here.
	xdef	___kz_atexit_hook
	section	bss
___kz_atexit_hook:
	ds.l	1
