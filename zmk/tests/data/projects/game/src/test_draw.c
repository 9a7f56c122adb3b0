/* Defines one global integer without an initialiser, hence zero. */
int t;
