; __fixsfdi.o of the soft-float library.
