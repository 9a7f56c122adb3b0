/* The smallest function: selected, allocated and emitted. */
int main(void) { return 0; }
