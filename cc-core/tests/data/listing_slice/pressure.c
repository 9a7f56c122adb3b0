/* More values live at once than there are registers of either bank, across
   loops and calls: the allocator spills, splits, coalesces copies and moves
   pointer values between the data and address banks. */
extern int sink(int, int);
extern long long wide_sink(long long);

struct node { struct node *next; int key; short tag; };

int mix(int *a, int n, int k) {
  int s0 = a[0], s1 = a[1], s2 = a[2], s3 = a[3], s4 = a[4], s5 = a[5];
  int s6 = a[6], s7 = a[7], s8 = a[8], s9 = a[9], s10 = a[10], s11 = a[11];
  for (int i = 12; i < n; ++i) {
    s0 += a[i] * k; s1 ^= s0; s2 -= s1 >> 1; s3 += s2 & i; s4 |= s3;
    s5 += s4 / (i | 1); s6 -= s5; s7 += s6 << 2; s8 ^= s7; s9 += s8 - i;
    s10 += s9 % 7; s11 -= s10;
    if (s11 & 1) s0 = sink(s0, s11);
  }
  return s0 + s1 + s2 + s3 + s4 + s5 + s6 + s7 + s8 + s9 + s10 + s11;
}

int walk(struct node *p, struct node *q, struct node *r, int limit) {
  int count = 0;
  struct node *first = p, *second = q, *third = r;
  while (p && q && r && count < limit) {
    if (p->key > q->key) count += p->tag; else count -= q->tag;
    if (r->key == count) r = first;
    p = p->next; q = q->next->next ? q->next : second; r = r->next ? r->next : third;
    count = sink(count, p ? p->key : 0);
  }
  return count + (first == second) + (second == third);
}

long long wide(long long a, long long b, unsigned n) {
  long long x = a, y = b, z = a ^ b, w = a - b;
  for (unsigned i = 0; i < n; ++i) {
    x += y * 3; y ^= z >> 2; z -= w; w += x & 0xffff;
    if ((i & 3) == 0) x = wide_sink(x + y + z + w);
  }
  return x ^ y ^ z ^ w;
}
