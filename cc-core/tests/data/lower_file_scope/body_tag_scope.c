int size_of_pair(void) { return sizeof(struct Pair { int a, b; }); }
struct Holder { struct Pair p; };
