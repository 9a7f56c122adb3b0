//! -Werror=implicit-int
static x;
main() { return 0; }
