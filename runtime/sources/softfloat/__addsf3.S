; __addsf3.o of the soft-float library.
