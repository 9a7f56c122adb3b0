; options dialect=gas
#include "file.h"
#include "file.s"
# 12 "x.c"
