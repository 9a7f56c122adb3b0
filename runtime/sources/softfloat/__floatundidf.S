; __floatundidf.o of the soft-float library.
