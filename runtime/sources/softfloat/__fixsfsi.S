; __fixsfsi.o of the soft-float library.
