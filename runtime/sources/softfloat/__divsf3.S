; __divsf3.o of the soft-float library.
