; __truncdfsf2.o of the soft-float library.
