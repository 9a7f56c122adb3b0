; __extendsfdf2.o of the soft-float library.
