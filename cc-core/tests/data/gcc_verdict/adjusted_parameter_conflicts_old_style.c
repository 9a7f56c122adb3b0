/* A float parameter of an old-style definition arrives as a double. */
void k(float);
void k(x) float x; {}
