; __floatunsidf.o of the soft-float library.
