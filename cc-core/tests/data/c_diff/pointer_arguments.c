// Pointer parameters that every call passes as one address: a trace
// sink every call passes as null, so the helper's tests of it fold; a
// counter block every call passes by the same global's address; a table
// every call passes as one static array; and a helper called with null
// and with an address, whose tests must stay.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

struct counters {
  unsigned long calls;
  unsigned long sum;
};

static struct counters totals;
static unsigned long trace_buffer[8];

NOINLINE static unsigned long step(unsigned long *trace, unsigned long v, int k) {
  if (trace != 0) trace[k & 7] = v;
  if (!trace) v = v * 3 + 1;
  return trace == 0 ? v + 1 : v;
}

NOINLINE static void count(struct counters *c, unsigned long v) {
  c->calls++;
  c->sum += v;
}

NOINLINE static unsigned long pick(const unsigned char *table, int i) { return table[i & 3] * 5u; }

NOINLINE static unsigned long maybe(unsigned long *p, unsigned long v) {
  if (p == 0) return v + 100;
  *p += v;
  return *p;
}

static const unsigned char weights[4] = {3, 1, 4, 1};

int main(void) {
  volatile int n = 6;
  unsigned long acc = 0;
  for (int i = 0; i < n; i++) {
    acc = step(0, acc + (unsigned long)i, i);
    count(&totals, acc);
    acc += pick(weights, i);
  }
  show("acc", acc);
  show("calls", totals.calls);
  show("sum", totals.sum);
  show("maybe_null", maybe(0, (unsigned long)n));
  show("maybe_set", maybe(&trace_buffer[2], (unsigned long)n));
  show("maybe_again", maybe(&trace_buffer[2], 9));
  show("trace", trace_buffer[2]);
  return 0;
}
