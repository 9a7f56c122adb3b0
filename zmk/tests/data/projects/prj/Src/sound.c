/* Defines a function that takes no arguments and does nothing. */
void sound(void) {}
