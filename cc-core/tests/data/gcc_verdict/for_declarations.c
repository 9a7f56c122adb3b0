/* A for statement declares automatic objects only. */
int f(int n) {
  for (typedef int T; n > 0;) n--;
  for (extern int x; n > 0;) n--;
  for (static int y; n > 0;) n--;
  for (int g(void); n > 0;) n--;
  for (struct S { int a; } s = {1}; s.a < n;) s.a++;
  for (enum E { A } e = A; e;) break;
  for (struct S2 { int a; }; n > 0;) n--;
  for (register int i = 0, j = 1; i < j;) i++;
  for (int k = ({ enum { Q = 1 }; Q; }); k < n;) k++;
  return n;
}
