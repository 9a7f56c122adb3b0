int f(void) {
  char *p = (char[]){"abc"};
  return p[3] + sizeof (char[]){"abcd"};
}
char *g(void) { return ((char *[]){"abcdefgh"})[0]; }
