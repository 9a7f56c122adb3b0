/* Defines one global integer, zero at start, and no code. */
int util_x;
