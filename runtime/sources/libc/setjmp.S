; setjmp.o of libc.a.
