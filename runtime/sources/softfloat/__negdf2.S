; __negdf2.o of the soft-float library.
