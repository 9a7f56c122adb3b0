// The program entry of da-zo; everything it does lives in the library.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include "cc/entry.hpp"

int main(int argc, char** argv) {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // The C library serves a block above its threshold by a mapping of its
  // own, given back when freed, but raises the threshold to each such block
  // freed. Once the first big buffer of a large unit goes, every growing
  // table after it is carved from the heap, and the room each leaves behind
  // as it doubles is never handed back: a unit of one huge function peaked
  // a quarter above what it held. A fixed threshold of a megabyte keeps the
  // few big tables in mappings of their own, and the trim threshold keeps
  // the heap's top from being handed back and taken again block by block.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
#if defined(M_TOP_PAD)
  // The heap grows in steps of 16 MB rather than by what each request
  // lacks: a build run's graph takes thousands of small blocks, and each
  // step costs a system call. Pages of a step never touched take no memory.
  mallopt(M_TOP_PAD, 16 << 20);
#endif
  return cc::main::entry(argc, argv);
}
