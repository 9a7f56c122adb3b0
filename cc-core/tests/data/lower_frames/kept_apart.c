// Layouts that stay as they were: objects of a statement expression,
// whose value may be read after its block, keep the enclosing scope;
// nested blocks alone give nothing to share; blocks whose sharing the
// alignment of a third one's object absorbs, so the frame would be no
// smaller; a variable-length array is no frame object.
struct pair { long x, y; };
void use(long *p);

long value_of_block(int k) {
  struct pair p = ({ struct pair t = {k, 2}; use(&t.x); t; });
  struct pair q = ({ struct pair u = {3, k}; use(&u.y); u; });
  return p.x + q.y;
}

long nested(int k) {
  long a = k;
  {
    long b = a;
    {
      long c = b;
      use(&c);
    }
    use(&b);
  }
  use(&a);
  return a;
}

long aligned(int k) {
  long r = k;
  use(&r);
  if (k == 1) {
    long a = 1;
    use(&a);
  } else if (k == 2) {
    long b = 2;
    use(&b);
  } else {
    long c __attribute__((aligned(16))) = 3;
    use(&c);
  }
  return r;
}

long vla(int n) {
  long r = 0;
  {
    long v[n];
    use(v);
    r = v[0];
  }
  {
    long w[2];
    use(w);
    r += w[1];
  }
  return r;
}
