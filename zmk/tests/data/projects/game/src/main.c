/* Program entry point that returns 0, success, at once. */
int main(void) { return 0; }
