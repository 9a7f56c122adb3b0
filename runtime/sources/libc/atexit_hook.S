; atexit_hook.o of libc.a.
