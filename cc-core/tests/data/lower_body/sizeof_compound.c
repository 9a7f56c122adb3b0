enum { N = sizeof (int[]){1, 2, 3} };
int a[sizeof (int[]){1, 2, 3}];
static int s = sizeof (int[]){1, 2, 3};
int f(int x) {
  switch (x) { case sizeof (int[]){1, 2, 3}: return N; }
  return sizeof (int[]){1, 2, 3} + sizeof (short[]){[5] = 1} + sizeof (int[]){1, 2}[0] + s;
}
