enum { MINUS = -1 };
int lt[-1 < 0u ? 5 : 7];
int eq[-1 == 0xFFFFFFFFu ? 2 : 3];
int en[MINUS > 0u ? 4 : 6];
int sz[sizeof(int) - 5 > 0 ? 8 : 9];
int sg[-1 < 0 ? 10 : 11];
int ll[-1 < 0ull ? 12 : 13];
int mixed[-1L < 1u ? 14 : 15];
_Static_assert(sizeof lt == 7 * sizeof(int), "as lowering compares");
int f(int x) { switch (x) { case -1 < 0u ... 5: return 1; } return 0; }
