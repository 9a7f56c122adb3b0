#include "cycles.h"

struct cycles_header {
  unsigned char kind, flags;
  unsigned short len;
  unsigned char a, b, c, d;
  unsigned short crc, seq;
};

// A header set field by field: bytes and words that adjacent stores of
// constants cover, four bytes of one value and two words.
void CYCLES_KERNEL cycles_field_set(struct cycles_header *h, int n);

#ifndef CYCLES_DRIVER
void CYCLES_KERNEL cycles_field_set(struct cycles_header *h, int n) {
  while (n--) {
    h->kind = 1;
    h->flags = 1;
    h->len = 0x1234;
    h->a = 0;
    h->b = 0;
    h->c = 0;
    h->d = 0;
    h->crc = 0;
    h->seq = 7;
    ++h;
  }
}
#else
static struct cycles_header headers[50];

void cycles_prepare(void) {}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_field_set(headers, 50);
  return headers[0].kind + headers[49].flags + headers[10].len + headers[20].d + headers[30].seq;
}
#endif
