/* An equate whose value is not known where it stands is settled once a
   later text defines what it names: here a counter field, which no EQU or
   SET of the module assigns, so the condition below is decided. */
__asm__(" rsreset\n");
__asm__("half equ size/2\n");
__asm__("first rs.w 1\nsize rs.b 0\n");
void f(void) {
  __asm__(" if half=1\n rept 2\n nop\n endr\n endc");
}
