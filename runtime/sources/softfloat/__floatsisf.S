; __floatsisf.o of the soft-float library.
