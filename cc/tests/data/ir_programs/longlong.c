/* 64-bit arithmetic: multiplication, division, shifts, comparisons,
   conversions between widths. */
#include <stdint.h>

static uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v;
  h *= 0x100000001B3ull;
  return h ^ (h >> 29);
}

int64_t divmod(int64_t a, int64_t b, int64_t *rem) {
  *rem = a % b;
  return a / b;
}

int compare(uint64_t a, int64_t b) { return (int64_t)a < b ? -1 : a == (uint64_t)b ? 0 : 1; }

int main(void) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < 8; ++i) h = mix(h, (uint64_t)i << (i * 7));
  int64_t r;
  int64_t q = divmod(-1234567890123ll, 1000, &r);
  int32_t narrow = (int32_t)h;
  uint16_t tiny = (uint16_t)(h >> 48);
  return (int)(q + r) + narrow + tiny + compare(h, -1);
}
