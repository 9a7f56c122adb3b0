; __adddf3.o of the soft-float library.
