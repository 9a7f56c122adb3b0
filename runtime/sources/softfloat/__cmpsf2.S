; __cmpsf2.o of the soft-float library.
