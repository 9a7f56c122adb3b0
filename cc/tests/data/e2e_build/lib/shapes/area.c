#include "shapes.h"
#include "util.h"
long area(int w, int h) { return (long)clamp(w, 0, 100) * twice(h); }
