; __floatdisf.o of the soft-float library.
