// Facts of the whole program that hold only while nothing else reaches a
// global: a handler slot written before its call, a pointer parameter
// given a global that another pointer also reaches, one whose global a
// callee writes between two reads, and a byte reader given literals,
// which are placed at any address.
// levels: --lto -O0 | --lto -O2 | --lto -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static int a(void) { return 1; }
static int b(void) { return 2; }
int (*handler)(void) = a;

static int g;
int *gp = &g;
NOINLINE static int store_both(int *p, int *q) {
  *p = 1;
  *q = 2;
  return *p;
}

static int counter;
NOINLINE static void bump(void) { counter++; }
NOINLINE static int read_around(int *p) {
  int first = *p;
  bump();
  return first + *p;
}

NOINLINE static unsigned get16(const unsigned char *p) { return p[0] << 8 | p[1]; }

int main(void) {
  handler = b;
  show("handler", handler());
  show("store_both", store_both(&g, gp));
  show("read_around", read_around(&counter));
  show("get16", get16((const unsigned char *)"ab") + get16((const unsigned char *)"\x12\x34"));
  return 0;
}
