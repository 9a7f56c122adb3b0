/* A defined function needs complete parameter types. */
void paint(enum colour c) {}
