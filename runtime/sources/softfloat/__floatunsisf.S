; __floatunsisf.o of the soft-float library.
