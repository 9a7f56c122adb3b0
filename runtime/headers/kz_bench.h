/* da-zo: kz_bench.h */

#ifndef _KZ_BENCH_H
#define _KZ_BENCH_H

#endif
