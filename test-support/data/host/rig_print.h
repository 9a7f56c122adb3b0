/* The host's twin of ../rig_print.h: its output routines over the C
   library's write, so a differential program built natively (with
   RIG_HOST defined) prints the values the host computes in the very format
   the qemu rig's builds print. */
#ifndef RIG_PRINT_HOST_H
#define RIG_PRINT_HOST_H

#include <unistd.h>

static void rig_write_c(const void *buffer, long length) {
  const char *p = (const char *)buffer;
  while (length > 0) {
    long n = (long)write(1, p, (size_t)length);
    if (n <= 0) return;
    p += n;
    length -= n;
  }
}

#include "../rig_print.h"

#endif
