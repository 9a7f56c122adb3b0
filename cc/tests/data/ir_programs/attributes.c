/* GNU attributes and storage: aligned and packed types, weak and
   section objects, noreturn, always_inline, unused. */
#include <stdlib.h>

struct __attribute__((packed)) header { char kind; long length; };
struct aligned_blob { char data[3]; } __attribute__((aligned(4)));

static struct aligned_blob blobs[2] __attribute__((used));
int optional_hook __attribute__((weak)) = 0;
const char banner[] __attribute__((section(".rodata.banner"))) = "hello";

static inline __attribute__((always_inline)) int twice(int v) { return v * 2; }

__attribute__((noreturn)) static void fail(void) { exit(3); }

int check(const struct header *h) {
  if (h->kind == 0) fail();
  return twice((int)h->length) + (int)sizeof(struct header) + (int)sizeof blobs;
}

int main(void) {
  struct header h = {1, 40};
  return check(&h) + optional_hook + banner[0];
}
