/* Feeds the parser compiler-specific calling conventions, register parameters, an asm block and
   `__far`. */
long __stdargs call(short a, long b);
void __saveds handler(void) { }
int __regargs add(int a __asm("d0"), int b __asm("d1"));
__asm {
  nop
}
#pragma regcall(add(d0,d1))
char __far *screen;
