int labels(int n) {
  int s = 0;
  while (({ if (n > 9) goto big; n++; big:; n; }) < 10) s++;
  for (; ({ void *p = n & 1 ? &&odd : &&even; goto *p; odd: s++; even:; s < 20; }); n++)
    s += 2;
  return s;
}
