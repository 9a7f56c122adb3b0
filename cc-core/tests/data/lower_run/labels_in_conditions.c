static int conditions(int n) {
  int s = 0;
  while (({ int r = n--; if (r > 10) goto skip; r += 100; skip:; r; }) > 0) s++;
  for (int i = 0; ({ int c = i < n + 30; if (!c) goto no; c = 2; no:; c; });
       ({ i++; if (i == 3) goto three; i += 1; three:; }))
    s += i;
  do s += 1000; while (({ int d = s < 3000; if (d) goto more; d = 0; more:; d; }));
  switch (({ int v = n & 3; if (v) goto picked; v = 9; picked:; v; })) {
    case 9: s += 7; break;
    default: s += 5; break;
  }
  return s;
}

static int addresses(int k) {
  int s = 0;
  for (int i = 0; ({ void *p = i & 1 ? &&odd : &&even; goto *p;
                     odd: s += 10; goto done; even: s += 1; done:; i < k; }); i++)
    s += 100;
  return s;
}

int run_conditions_small(void) { return conditions(4); }
int run_conditions_large(void) { return conditions(20); }
int run_addresses(void) { return addresses(5); }

static int labelled_values(int n) {
  int s = 0;
  while (({ L1: n--; }) > 0) s++;
  for (int i = 0; ({ L2: i < n + 5; }); ({ L3: i++; })) s += i;
  do s--; while (({ L4: s > 100; }));
  if (({ L5: n; })) s += 1000;
  s += ({ if (s > 5) goto L6; s = 0; L6: L7: s * 2; });
  return s;
}

int run_labelled_values(void) { return labelled_values(4); }

static int in_bounds(int n) {
  int (*p)[({ if (n > 100) goto l; n++; l: n; })] = 0;
  typedef int row[({ if (n > 50) goto m; n++; m: n; })];
  row r;
  int a[({ if (n > 70) goto k; n++; k: n; })];
  return (int)(sizeof *p + sizeof r + sizeof a);
}

int run_in_bounds(void) { return in_bounds(3); }
