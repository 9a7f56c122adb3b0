// KZ_FLATTEN: a function whose every call is inlined into it (GCC's
// flatten), for the hot loops of the optimised build. The sanitized builds
// leave it out: there the inlined, instrumented callees make functions of a
// megabyte of code, whose compile takes longer than the rest of their
// batch, and the tests check the same code either way.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KZ_FLATTEN
#else
#define KZ_FLATTEN [[gnu::flatten]]
#endif
