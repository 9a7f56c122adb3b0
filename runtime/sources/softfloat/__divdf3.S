; __divdf3.o of the soft-float library.
