/* A cast to a variably modified type gives the run-time bounds that a
   function's result does not carry. */
int (*rows(int m))[];
int f(int m) {
  int (*p)[m] = 0;
  int d = ((int (*)[m])rows(m)) - p;
  return d + (int)(((int (*)[m])rows(m)) + 1 - p);
}
