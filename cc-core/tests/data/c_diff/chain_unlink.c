// Unlinking from chains the way interpreters write it: a loop carries the
// element before the current one and, on a match, stores the current
// element's link through it. Chains by index through a table of pointers
// and by pointer, with the match at the head, in the middle and at the end,
// and a miss; each chain is printed after every unlink.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

struct node {
  int key;
  int next;
};

static struct node pool[6] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}};
static struct node *arr[6] = {&pool[0], &pool[1], &pool[2], &pool[3], &pool[4], &pool[5]};
static int head = 1;

void unlink_node(struct node *p) {
  int i = head;
  struct node *p0, *p1 = arr[i];
  if (p1 == p) {
    head = p1->next;
    return;
  }
  for (;;) {
    p0 = p1;
    i = p1->next;
    p1 = arr[i];
    if (p1 == p) {
      p0->next = p1->next;
      break;
    }
  }
}

static unsigned long chain_of_indices(void) {
  unsigned long v = 0;
  int i;
  for (i = head; i; i = pool[i].next) v = v * 16 + (unsigned long)pool[i].key;
  return v;
}

struct link {
  int key;
  struct link *next;
};

static struct link links[6];
static struct link *first;

/* The same walk by pointer; a miss leaves the chain alone. */
int unlink_key(int key) {
  struct link *prev, *cur = first;
  if (!cur) return 0;
  if (cur->key == key) {
    first = cur->next;
    return 1;
  }
  for (;;) {
    prev = cur;
    cur = cur->next;
    if (!cur) return 0;
    if (cur->key == key) {
      prev->next = cur->next;
      return 1;
    }
  }
}

static unsigned long chain_of_links(void) {
  unsigned long v = 0;
  struct link *l;
  for (l = first; l; l = l->next) v = v * 16 + (unsigned long)l->key;
  return v;
}

int main(void) {
  int i;
  static const int order[] = {3, 5, 1, 4, 2};
  show("indices", chain_of_indices());
  for (i = 0; i < 5; ++i) {
    unlink_node(&pool[order[i]]);
    show("  after", chain_of_indices());
  }
  for (i = 0; i < 6; ++i) {
    links[i].key = i + 1;
    links[i].next = i < 5 ? &links[i + 1] : 0;
  }
  first = &links[0];
  show("links", chain_of_links());
  show("  miss", (unsigned long)unlink_key(9));
  for (i = 0; i < 6; ++i) {
    show("  unlink", (unsigned long)unlink_key(order[i % 5] + (i == 5)));
    show("  after", chain_of_links());
  }
  return 0;
}
