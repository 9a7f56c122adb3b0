// Shift pairs that only clear or extend bits, and compares of masked,
// shifted and zero-extended values against zero and small constants, over
// values at the edges of each width.
#include "rig_print.h"

// Small functions hold one shift or mask idiom each, and main runs them over a volatile table, so
// the inputs are known only at run time. It packs related results into one printed word, where
// functions that must agree, such as low_lt, low_le and mirrored, give equal bits.
static unsigned clear_low(unsigned x) { return (x >> 3) << 3; }
static int clear_low_signed(int x) { return (x >> 5) << 5; }
static unsigned low_byte(unsigned x) { return (x << 24) >> 24; }
static int sign_byte(int x) { return (x << 24) >> 24; }
static int sign_word(int x) { return (x << 16) >> 16; }
// Drops the top 8 bits and extends from bit 23, so 0x12345678 becomes 0x345678.
static int sign_eight(int x) { return (x << 8) >> 8; }
static int high_clear(int x) { return (x & 0xFFFFFF00) == 0; }
static int high_set(int x) { return (x & ~255) != 0; }
static int top_clear(unsigned x) { return (x >> 4) == 0; }
static int top_clear_signed(int x) { return (x >> 4) == 0; }
static int byte_nonzero(unsigned char b) { int w = b; return w != 0; }
static int low_lt(int x) { return (x & 31) < 16; }
static int low_le(int x) { return (x & 31) <= 15; }
static int low_gt(int x) { return (x & 31) > 15; }
static int low_ge(int x) { return (x & 31) >= 16; }
// Differs from low_lt just when the low five bits are 15.
static int low_lt_other(int x) { return (x & 31) < 15; }
// The mask leaves bits 31 and 0, so the compare holds exactly when bit 31 is clear.
static int sign_mask(unsigned x) { return (x & 0x80000001u) < 0x80000000u; }
static int mirrored(int x) { return 16 > (x & 31); }

int main(void) {
  static volatile int vals[] = {0, 1, -1, 7, 8, 15, 16, 31, 32, 127, 128, 255, 256, -128, -129,
                                32767, 32768, -32768, -32769, 0x7fffffff, -0x7fffffff - 1, 0x12345678};
  unsigned i;
  for (i = 0; i < sizeof vals / sizeof vals[0]; ++i) {
    int x = vals[i];
    unsigned u = (unsigned)x;
    show("clear", clear_low(u) ^ (unsigned)clear_low_signed(x));
    // The cast comes before the shift, so 128 gives 0x80 | 0xffff8000, which is 0xffff8080.
    show("ext", low_byte(u) | (unsigned)sign_byte(x) << 8);
    show("ext16", (unsigned)sign_word(x) ^ (unsigned)sign_eight(x));
    show("tests", (unsigned long)(high_clear(x) | high_set(x) << 1 | top_clear(u) << 2 |
                                  top_clear_signed(x) << 3 | byte_nonzero((unsigned char)x) << 4));
    // 15 gives 99 (bits 0, 1, 5 and 6) and 16 gives 44 (bits 2, 3 and 5).
    show("rel", (unsigned long)(low_lt(x) | low_le(x) << 1 | low_gt(x) << 2 | low_ge(x) << 3 |
                                low_lt_other(x) << 4 | sign_mask(u) << 5 | mirrored(x) << 6));
  }
  return 0;
}
