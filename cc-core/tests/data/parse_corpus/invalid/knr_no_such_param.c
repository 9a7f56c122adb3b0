int f(a)
  int a;
  char z;
{ return a; }
