int twice(int x);
int clamp(int x, int lo, int hi);
