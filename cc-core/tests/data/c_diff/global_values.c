// Globals whose values the optimiser keeps or forwards: a global stored
// once but bumped through a pointer that another global's initialiser
// holds, a union written as a long and read as a short, an array a
// recursive function fills twice, a main that calls itself before its
// first store to a zero-filled static, and counters bumped around a call
// that changes them through a pointer or around accesses through a pointer
// to them.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static int once;
static int *once_ptr = &once;

NOINLINE static int get_value(int x) { return x + 2; }
NOINLINE static void bump_once(void) { (*once_ptr)++; }

NOINLINE static int stored_then_bumped(void) {
  once = get_value(1);
  bump_once();
  return once;
}

static union {
  long l;
  short s[2];
} halves;

NOINLINE static int high_half(long x) {
  halves.l = x;
  return halves.s[0];
}

static short tab[4];

NOINLINE static int fill(short v) {
  short *p = tab;
  for (int i = 0; i < 4; i++) *p++ = v;
  if (v == 1) fill(2);
  return tab[3];
}

int counter;
int *counter_ptr;

NOINLINE static void poke(int *p) { *p += 100; }

NOINLINE static int bumped_around_a_call(void) {
  counter++;
  counter++;
  counter++;
  poke(counter_ptr);
  counter++;
  return counter;
}

int bumps;

NOINLINE static int bumped_around_a_pointer(int *p) {
  bumps++;
  bumps++;
  bumps++;
  int seen = *p;
  *p = 50;
  bumps++;
  return seen;
}

static int started;

int main(void) {
  int seen = started;
  started = 1;
  if (!seen) return main();
  show("seen", seen);
  show("stored_then_bumped", stored_then_bumped());
  show("high_half", high_half(0x12345678L));
  show("fill", fill(1));
  counter_ptr = &counter;
  show("bumped_around_a_call", bumped_around_a_call());
  int s = bumped_around_a_pointer(&bumps);
  show("seen_bumps", s);
  show("bumps", bumps);
  return 0;
}
