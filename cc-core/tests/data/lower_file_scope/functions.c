int one(void) { return 1; }
void nothing(void) { }
static long wrap(void) { return 2147483647 + 1; }
struct Big { long a, b; };
struct Big ret_big(int k) { }
int uses_code(int k) { return k + 1; }
