// 64-bit shifts left by 16 of values that stay live across calls in a
// loop: the shift joins the words with a word move into the high half,
// which must keep that half's other word even when the register lives in
// a frame slot.
#include "rig_print.h"

static volatile int sink;
static int bump(int k) { sink += k; return k + 1; }

static void across_calls(int seed) {
  int trip;
  int i0 = seed * 3, i1 = seed * 4 + 1, i2 = seed * 5 + 2;
  long long l0 = ((long long)seed << 16) + (long long)seed;
  long long l1 = (((long long)seed << 17) + ((long long)seed << 1)) - 1;
  long long l2 = (((long long)seed << 17) + ((long long)seed << 16) + ((long long)seed << 1) +
                  (long long)seed) - 2;
  for (trip = 0; trip < 3; ++trip) {
    int r = bump(trip);
    i0 = i0 * 3 + r; l0 = (l0 << 1) ^ i0;
    i1 = i1 * 3 + r; l1 = (l1 << 1) ^ i1;
    i2 = i2 * 3 + r; l2 = (l2 << 1) ^ i2;
    r = bump(r);
  }
  show("i0", (unsigned long)i0); show64("l0", (unsigned long long)l0);
  show("i1", (unsigned long)i1); show64("l1", (unsigned long long)l1);
  show("i2", (unsigned long)i2); show64("l2", (unsigned long long)l2);
}

static volatile int seed = 7;

int main(void) {
  across_calls(seed);
  across_calls(-seed);
  return 0;
}
