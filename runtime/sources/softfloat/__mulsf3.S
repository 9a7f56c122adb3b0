; __mulsf3.o of the soft-float library.
