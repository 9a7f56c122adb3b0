/* da-zo: hosted/assert.h */

/* No include guard: every inclusion applies the NDEBUG in effect then. */
#undef assert

void _assert_fail(const char* expr, const char* file, int line);

#ifdef NDEBUG
#define assert(expr) ((void)0)
#else
#define assert(expr) ((expr) ? (void)0 : _assert_fail(#expr, __FILE__, __LINE__))
#endif

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && !defined(static_assert)
#define static_assert _Static_assert
#endif
