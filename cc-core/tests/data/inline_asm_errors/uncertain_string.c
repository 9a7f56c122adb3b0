/* A string variable an undecided block may have assigned: a comparison
   with it whose branch needs the engine cannot be decided. */
void f(void) {
  __asm__(" ifeq unknown_sym\nv setstr 'b'\n endc\n ifc [v],a\n rept 2\n nop\n endr\n endc");
}
