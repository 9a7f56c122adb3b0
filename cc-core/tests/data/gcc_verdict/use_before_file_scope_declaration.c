/* A file-scope name is declared from its declaration on: a body written
   before it cannot use it, a body after it can; a block-scope declaration
   and the function's own name count from where they stand. */
extern int early;
int first(void) { extern int later; return early + later; }
int self(void) { return self == 0; }
int too_soon(void)
{
  return later;
}
int (*fp)(void);
void set_too_soon(void)
{
  fp = named_later;
  later = 2;
}
extern int later;
int named_later(void);
int after(void) { fp = named_later; later = 1; return later; }
