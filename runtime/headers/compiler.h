/* da-zo: compiler.h */

#ifndef _COMPILER_H
#define _COMPILER_H

/* Compatibility macros of the older Atari C headers. */
#define __CDECL
#define __cdecl
#define cdecl
#define __EXTERN extern
#define __PROTO(args) args
#ifdef __cplusplus
#define __BEGIN_DECLS extern "C" {
#define __END_DECLS }
#else
#define __BEGIN_DECLS
#define __END_DECLS
#endif

#endif
