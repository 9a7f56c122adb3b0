; __floatsidf.o of the soft-float library.
