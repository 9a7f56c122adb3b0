// Blocks side by side share frame space; a block inside another, and the
// objects of the enclosing block, declared before or after it, do not.
void use(long *p);

long cases(int k) {
  long out = 0;
  switch (k) {
  case 0: {
    long a = 1, b = 2;
    use(&a);
    use(&b);
    out = a + b;
    break;
  }
  case 1: {
    long c[3];
    use(c);
    out = c[0];
    break;
  }
  default: {
    long d = 4;
    {
      long e = 5;
      use(&e);
      d += e;
    }
    {
      long f = 6;
      use(&f);
      d += f;
    }
    use(&d);
    out = d;
  }
  }
  return out;
}

long after(int n) {
  long first = n;
  use(&first);
  if (n) {
    long inner[4];
    use(inner);
  } else {
    long other = 3;
    use(&other);
  }
  long last = 7;
  use(&last);
  for (int i = 0; i < n; i++) {
    long each = i;
    use(&each);
  }
  return first + last;
}
