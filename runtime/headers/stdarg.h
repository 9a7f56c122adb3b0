/* da-zo: stdarg.h */

/* __need___va_list asks for the type alone (for headers that take va_list
   arguments without offering the macros). */
#if !defined(__GNUC_VA_LIST)
#define __GNUC_VA_LIST
typedef __builtin_va_list __gnuc_va_list;
#endif

#if !defined(__need___va_list)
#ifndef _STDARG_H
#define _STDARG_H

typedef __gnuc_va_list va_list;

#define va_start(ap, last) __builtin_va_start(ap, last)
#define va_arg(ap, type) __builtin_va_arg(ap, type)
#define va_end(ap) __builtin_va_end(ap)
#define va_copy(dst, src) __builtin_va_copy(dst, src)
#define __va_copy(dst, src) __builtin_va_copy(dst, src)

#endif
#endif
#undef __need___va_list
