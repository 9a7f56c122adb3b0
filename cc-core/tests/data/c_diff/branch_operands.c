// Branches whose tested value the selector takes from elsewhere: one bit of
// a signed bit-field (an extract on the 68020) and a narrow
// read-modify-write widened to 64 bits before the test.
#include "rig_print.h"

struct Field { signed a : 4; unsigned b : 3; } fld;
short narrow;

static int field_bit(void) {
  if (0 == 0 & fld.a) return 1;
  return 0;
}
static int field_bit_high(void) {
  if ((fld.a >> 3) & 1) return 3;
  return 4;
}
static int wide_rmw(int mask) {
  long long x;
  if ((x = (narrow &= mask))) return (int)(x & 0xff) + 1;
  return 0;
}
static int wide_rmw_and_zero(int mask) {
  long long x;
  return (x = (narrow &= mask)) && 0;
}

int main(void) {
  static volatile int fields[] = {0, 1, 2, 3, 7, -1, -8, -7};
  static volatile short starts[] = {0, 1, -1, 0x1234, -32768, 255};
  static volatile int masks[] = {-3, 5, 0, -1, 0x100};
  unsigned i, j;
  for (i = 0; i < 8; ++i) {
    fld.a = fields[i];
    fld.b = (unsigned)i;
    show("field", (unsigned long)(field_bit() * 16 + field_bit_high()));
  }
  for (i = 0; i < 6; ++i)
    for (j = 0; j < 5; ++j) {
      narrow = starts[i];
      int r = wide_rmw(masks[j]);
      show("rmw", (unsigned long)r ^ (unsigned long)(unsigned short)narrow << 16);
      narrow = starts[i];
      show("rmw0", (unsigned long)wide_rmw_and_zero(masks[j]) | (unsigned long)(unsigned short)narrow << 8);
    }
  return 0;
}
