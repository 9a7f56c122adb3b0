// gnu: labels inside statement expressions in conditions and steps
int f(int n) {
  int s = 0;
  while (({ int r = n--; if (r > 10) goto skip; r += 100; skip:; r; }) > 0) s++;
  for (int i = 0; ({ int c = i < n; if (!c) goto no; c = 2; no:; c; });
       ({ i++; if (i == 3) goto three; i += 1; three:; }))
    s += i;
  if (({ void *p = n ? &&one : &&two; goto *p; one: s++; two:; s; })) s--;
  /* A labelled last statement still gives the value and its type. */
  char t[sizeof ({ goto l; l: (short)s; }) == 2 ? 1 : -1];
  return s + ({ m: s; }) + (int)sizeof t;
}
