// exit: 0
// Pointers converted to and from 64-bit integers: through a 32-bit value,
// sign-extended on the way up, and back to the same pointer.
static char buf[8];

long long widen(void *p) { return (long long)p; }
unsigned long long widen_u(char *p) { return (unsigned long long)p; }
void *narrow(long long v) { return (void *)v; }
int low_word(void *p) { return (int)(long long)p; }

int main(void) {
  char *p = buf + 3;
  long long w = widen(p);
  if ((unsigned long)w != (unsigned long)p || (w >> 32) != ((long)p < 0 ? -1 : 0)) return 1;
  if ((char *)narrow(w) != p) return 2;
  if ((unsigned)widen_u(p) != (unsigned)(unsigned long)p) return 3;
  if (low_word(p) != (int)(long)p) return 4;
  if (narrow(0x100000000LL + (long)p) != p) return 5;
  void *q = (void *)(long long)-8;
  if ((long)q != -8 || widen(q) != -8) return 6;
  return 0;
}
