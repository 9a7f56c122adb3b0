/* Defines a single global integer with external linkage, initially zero. */
int sq;
