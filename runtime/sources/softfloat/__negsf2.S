; __negsf2.o of the soft-float library.
