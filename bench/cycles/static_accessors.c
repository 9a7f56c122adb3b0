#include "cycles.h"

#ifndef CYCLES_DRIVER
/* A loop over records read through small static accessors: once they are
   inlined, the loop reads the fields directly. */
static long key_of(const struct cycles_record *r) { return r->key; }
static int flagged(const struct cycles_record *r) { return (r->flags & 2) != 0; }
static int first_char(const struct cycles_record *r) { return r->name[0]; }

long CYCLES_KERNEL cycles_static_accessors(const struct cycles_record *r, int n) {
  long total = 0;
  for (int i = 0; i < n; ++i) {
    if (flagged(&r[i])) total += key_of(&r[i]);
    total += first_char(&r[i]);
  }
  return total;
}
#else
static struct cycles_record records[60];

void cycles_prepare(void) {
  for (int i = 0; i < 60; ++i) {
    records[i].key = i * 37L;
    records[i].flags = (short)(i * 3);
    records[i].name[0] = (char)('a' + i % 26);
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_static_accessors(records, 60); }
#endif
