/*
 * Copies records by whole-struct assignment, so the name array is copied along with the other
 * fields.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
void CYCLES_KERNEL cycles_struct_copy(struct cycles_record *dst, const struct cycles_record *src, int n) {
  while (n--) *dst++ = *src++;
}
#else
static struct cycles_record from[100], to[100];

void cycles_prepare(void) {
  long key = 0;
  char first = 'A';
  for (int i = 0; i < 100; ++i, key += 31) {
    from[i].key = key;
    from[i].flags = (short)i;
    char c = first;
    for (int k = 0; k < 10; ++k) {
      from[i].name[k] = c;
      c = c == 'Z' ? 'A' : c + 1;
    }
    first = first == 'Z' ? 'A' : first + 1;
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_struct_copy(to, from, 100);
  /* With 'A' + (77 + 3) % 26 = 'C' (67), the sum is 0 + 3069 + 50 + 67 = 3186. */
  return (unsigned long)(to[0].key + to[99].key + to[50].flags + to[77].name[3]);
}
#endif
