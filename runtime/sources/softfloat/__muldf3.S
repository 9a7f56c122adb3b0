; __muldf3.o of the soft-float library.
