/* A condition on an unknown name whose branch needs the engine. */
void f(void) {
  __asm__(" ifd somewhere\n rept 2\n nop\n endr\n endc");
}
