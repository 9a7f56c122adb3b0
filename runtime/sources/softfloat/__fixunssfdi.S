; __fixunssfdi.o of the soft-float library.
