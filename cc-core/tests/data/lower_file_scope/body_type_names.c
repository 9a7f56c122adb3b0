int size_of_pair(void) { return sizeof(struct Pair { int a, b; }); }
struct Pair later;
int cast_count(int *p) { (void)(struct Count { int n; } *)p; return *p; }
struct Count counted;
int plain_body(int k) { k = k + 1; ; return k; }
int uses_incomplete(void) { return sizeof(struct Never); }
