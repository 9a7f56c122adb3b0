; __fixdfsi.o of the soft-float library.
