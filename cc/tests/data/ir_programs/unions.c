/* Unions: type punning, unions inside structs, anonymous members. */
#include <stdint.h>

union word {
  uint32_t u;
  uint16_t half[2];
  uint8_t bytes[4];
};

struct tagged {
  int kind;
  union {
    long l;
    char c[4];
    void *p;
  };
};

static uint8_t high_byte(uint32_t v) {
  union word w;
  w.u = v;
  return w.bytes[0];
}

long value_of(const struct tagged *t) {
  switch (t->kind) {
    case 0: return t->l;
    case 1: return t->c[0] + t->c[3];
    default: return t->p != 0;
  }
}

int main(void) {
  struct tagged t = {1, {.l = 0}};
  t.c[0] = 'a';
  t.c[3] = 2;
  union word w = {.u = 0x11223344u};
  return (int)value_of(&t) + high_byte(0xAABBCCDDu) + w.half[1];
}
