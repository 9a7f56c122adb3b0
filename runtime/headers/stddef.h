/* da-zo: stddef.h */

/* Each piece can be asked for alone through a __need_ macro; without any,
   the whole header is provided. Under -mshort plain int is 16 bits while
   sizeof yields 32 bits, so the size types are the long types there. */
#if !defined(__need_size_t) && !defined(__need_ptrdiff_t) && !defined(__need_wchar_t) && \
    !defined(__need_NULL) && !defined(__need_wint_t)
#define __need_size_t
#define __need_ptrdiff_t
#define __need_wchar_t
#define __need_NULL
#define __need_wint_t
#define __kz_stddef_all
#endif

#if defined(__need_size_t) && !defined(_SIZE_T)
#define _SIZE_T
#ifdef __MSHORT__
typedef unsigned long size_t;
#else
typedef unsigned int size_t;
#endif
#endif
#undef __need_size_t

#if defined(__need_ptrdiff_t) && !defined(_PTRDIFF_T)
#define _PTRDIFF_T
#ifdef __MSHORT__
typedef long ptrdiff_t;
#else
typedef int ptrdiff_t;
#endif
#endif
#undef __need_ptrdiff_t

#if defined(__need_wchar_t) && !defined(_WCHAR_T)
#define _WCHAR_T
typedef long wchar_t;
#endif
#undef __need_wchar_t

#if defined(__need_wint_t) && !defined(_WINT_T)
#define _WINT_T
typedef long wint_t;
#endif
#undef __need_wint_t

#if defined(__need_NULL)
#undef NULL
#define NULL ((void*)0)
#endif
#undef __need_NULL

#if defined(__kz_stddef_all)
#undef __kz_stddef_all
#ifndef offsetof
#define offsetof(type, member) __builtin_offsetof(type, member)
#endif
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && !defined(_MAX_ALIGN_T)
#define _MAX_ALIGN_T
typedef struct {
  long long __ll;
  long double __ld;
} max_align_t;
#endif
#endif
