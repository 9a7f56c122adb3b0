struct T {
  int a;
  int b;
