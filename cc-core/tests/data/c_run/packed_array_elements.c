// exit: 0
// Arrays inside packed structures sit at odd addresses: elements of an
// array member, and members of the elements of an array of packed
// structures of odd size, are read and written a byte at a time, which a
// 68000 does without an address error.
struct inner {
  unsigned char tag, count;
  unsigned short words[5];
  unsigned char tail[3];
} __attribute__((packed));

struct outer {
  unsigned char head;
  struct inner items[3];
  long total;
} __attribute__((packed));

static struct outer o;

int sum(struct outer *p) {
  int s = 0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < p->items[i].count; j++) s += p->items[i].words[j];
  return s;
}

int main(void) {
  o.head = 1;
  for (int i = 0; i < 3; i++) {
    o.items[i].count = (unsigned char)(i + 2);
    for (int j = 0; j < 5; j++) o.items[i].words[j] = (unsigned short)(1000 * i + j);
  }
  o.total = sum(&o);
  if (o.total != (0 + 1) + (1000 + 1001 + 1002) + (2000 + 2001 + 2002 + 2003)) return 1;
  if (o.items[2].words[3] != 2003 || o.items[1].words[4] != 1004) return 2;
  return 0;
}
