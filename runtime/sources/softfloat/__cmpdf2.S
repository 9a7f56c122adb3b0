; __cmpdf2.o of the soft-float library.
