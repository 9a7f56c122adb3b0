// exit: 42
// Addresses pushed as arguments and stored to pointers, locals reached
// through pointers to them, and bytes compared into truth values: the
// forms the peephole turns into pea, into a store of the address, into
// frame-relative accesses and into tests of memory.
char buf[16] = "abc";
char *ptr;
struct pair {
  int a, b;
} pairs[2];
struct pair *where;
int calls;

int length(const char *s) {
  int n = 0;
  while (*s++) n++;
  calls++;
  return n;
}
int sum2(const char *a, const char *b) { return length(a) + length(b); }
int nonzero(const unsigned char *p) { return p[4] != 0; }
int equals7(const short *p) { return *p == 7; }
void fill(int *p, int n) {
  for (int i = 0; i < n; i++) p[i] = i * 3;
}
int locals(int x) {
  int a[4];
  struct pair q;
  struct pair *pq = &q;
  fill(a, 4);
  pq->a = x;
  pq->b = a[3];
  where = &pairs[1];
  where->a = pq->a + pq->b;
  return a[1] + pq->b;
}
int main(void) {
  unsigned char bytes[6] = {1, 2, 3, 4, 0, 5};
  short w = 7;
  ptr = buf + 1;
  if (sum2(buf, ptr) != 5) return 1;
  if (nonzero(bytes) != 0) return 2;
  bytes[4] = 9;
  if (nonzero(bytes) != 1) return 3;
  if (equals7(&w) != 1) return 4;
  if (locals(5) != 12 || pairs[1].a != 14) return 5;
  if (calls != 2) return 6;
  return 42;
}
