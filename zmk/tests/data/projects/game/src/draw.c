/* Defines a function with an empty body and no result. */
void draw(void) {}
