struct F { unsigned a : 3; int b : 5; unsigned c : 32; _Bool d : 1; };
struct L { long long x : 40; unsigned long long y : 24; };
struct __attribute__((packed)) K { char p; int q : 7; };
struct C { signed char s : 3; };

int reads(struct F *f, struct L *l) { return f->a + f->b + (int)f->c + f->d + (int)l->x; }
int writes(struct F *f, int v) { f->a = v; f->b = -1; f->d = 256; return f->c = v; }
int compound(struct F *f, struct L *l, int v) {
  f->a += 1; f->c += 1; l->x += v; f->b <<= 2; f->b |= v;
  return f->a++ + --f->b;
}
int odd(struct K *k, int v) { k->q = v; return k->q; }
int narrow(struct C *c) { return c->s = 5; }
