// A main that makes no call stores to globals only it refers to, some of
// them read back (directly, through a pointer kept in a local and through
// an address turned into an integer) and some never read: the exit status
// shows what it read.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

static int never_read;
static int table[8];
static int read_direct;
static int read_through;
static int read_by_number;
static volatile int picked = 3;

int main(void) {
  int *p = &read_through;
  unsigned long n = (unsigned long)&read_by_number;
  int k = picked;
  never_read = 11;
  table[k] = 5;
  read_direct = 2 * k;
  *p = k + 1;
  read_by_number = 40;
  *(int *)(n + 0) += 1;
  return read_direct + read_through + read_by_number + table[k & 0];
}
