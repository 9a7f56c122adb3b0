; __fixunsdfdi.o of the soft-float library.
