; __floatundisf.o of the soft-float library.
