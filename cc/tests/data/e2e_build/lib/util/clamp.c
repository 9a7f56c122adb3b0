#include "util.h"
int clamp(int x, int lo, int hi) { return x < lo ? lo : x > hi ? hi : x; }
