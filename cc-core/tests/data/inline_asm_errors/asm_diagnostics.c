/* An included file that is not there. */
void f(void) {
  __asm__(" include \"no_such_file.i\"");
}
