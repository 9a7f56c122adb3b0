/* A call through a declaration without a prototype is checked against what
   is visible at the call, not against a prototype definition further on. */
static void *bar ();
void foo (int x)
{
  if (x)
    bar (1);
  bar (0);
}
static void *bar (int x, int y, int z)
{
  return 0;
}
