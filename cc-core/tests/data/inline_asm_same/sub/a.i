 include "b.i"
