; __fixdfdi.o of the soft-float library.
