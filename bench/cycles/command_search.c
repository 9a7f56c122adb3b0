/*
 * Runs a string of key characters as commands on one accumulator, each handler taking the value
 * the previous one left.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
/* A search by name over a constant command table: each record tested in
   turn and its handler called on a match. */
static int cmd_up(int v) { return v + 3; }
static int cmd_down(int v) { return v - 1; }
static int cmd_twice(int v) { return v * 2; }
static int cmd_half(int v) { return v >> 1; }

struct command {
  char key;
  int (*run)(int);
};
/* The null run pointer ends the search, so new records go before it. */
static const struct command commands[] = {
    {'u', cmd_up}, {'d', cmd_down}, {'t', cmd_twice}, {'h', cmd_half}, {0, 0}};

static int run_command(char key, int v) {
  for (int i = 0; commands[i].run; ++i)
    if (commands[i].key == key) return commands[i].run(v);
  return v;
}

int CYCLES_KERNEL cycles_command_search(const char *keys, int n) {
  int v = 1;
  /* The mask keeps v within 0 to 65535 between commands: cmd_down on 0 gives -1, stored as 65535. */
  for (int i = 0; i < n; ++i) v = run_command(keys[i], v) & 0xffff;
  return v;
}
#else
static char keys[200];

void cycles_prepare(void) {
  static const char pick[8] = {'u', 'd', 't', 'h', 'x', 'u', 't', 'x'};
  unsigned x = 5;
  for (int i = 0; i < 200; ++i) {
    x = (x << 6) + (x << 3) + (x << 1) + x + 74;
    /* From x = 5 the first step gives 5 * 75 + 74 = 449, whose bits select index 4, the unmatched
       'x'. */
    keys[i] = pick[(x >> 4) & 7];
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_command_search(keys, 200); }
#endif
