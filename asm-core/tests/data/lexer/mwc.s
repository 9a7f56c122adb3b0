; options dialect=mwc
 mov $1,r0 # comment
#include "x.s"
 / slash comment
