#include "util.h"
int twice(int x) { return x * 2; }
