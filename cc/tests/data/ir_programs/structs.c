/* Structs: nesting, arrays of structs, passing and returning by value. */
struct point { int x, y; };
struct rect { struct point lo, hi; const char *name; };
struct big { long a[6]; char tag; };

static struct rect unit = {{0, 0}, {1, 1}, "unit"};
struct point corners[4] = {{0, 0}, {0, 9}, {9, 9}, {9, 0}};

static int area(struct rect r) { return (r.hi.x - r.lo.x) * (r.hi.y - r.lo.y); }

struct point mid(const struct rect *r) {
  struct point p;
  p.x = (r->lo.x + r->hi.x) / 2;
  p.y = (r->lo.y + r->hi.y) / 2;
  return p;
}

struct big make_big(int seed) {
  struct big b;
  for (int i = 0; i < 6; ++i) b.a[i] = seed * i;
  b.tag = (char)seed;
  return b;
}

long sum_big(struct big b) {
  long s = b.tag;
  for (int i = 0; i < 6; ++i) s += b.a[i];
  return s;
}

int main(void) {
  struct rect r = unit;
  r.hi.x = 4;
  struct point m = mid(&r);
  struct big b = make_big(3);
  struct point *p = &corners[2];
  p->x += m.x;
  return area(r) + m.y + (int)sum_big(b) + corners[2].x;
}
