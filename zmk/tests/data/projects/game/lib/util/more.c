/* Defines one zero-initialised global integer and contains no functions. */
int util_y;
