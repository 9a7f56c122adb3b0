//! -Wno-implicit-int
static x;
main() { return 0; }
int k(a);
