/* da-zo: kz_bench.h */

#ifndef _KZ_BENCH_H
#define _KZ_BENCH_H

/* Both expand to nothing, so measured code runs unchanged. */
#define BENCH_START()
#define BENCH_STOP()

#endif
