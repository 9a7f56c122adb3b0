; __floatdidf.o of the soft-float library.
