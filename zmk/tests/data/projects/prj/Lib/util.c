/* Defines one global integer that is zero at program start. */
int u;
