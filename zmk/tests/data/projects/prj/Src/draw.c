/* Defines an externally visible function that returns without doing anything. */
void draw(void) {}
