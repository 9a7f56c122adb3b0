/* da-zo: hosted/errno.h */

#ifndef _ERRNO_H
#define _ERRNO_H

/* Meaningful only after a call has reported failure; success need not reset it. */
extern int errno;

/* TOS error numbers, positive (GEMDOS returns them negated). */
#define E_OK 0
#define EERROR 1
#define EDRNRDY 2
#define EUKCMD 3
#define E_CRC 4
#define EBADRQ 5
#define E_SEEK 6
#define EMEDIA 7
#define ESECNF 8
#define EPAPER 9
#define EWRITEF 10
#define EREADF 11
#define EWRPRO 13
#define E_CHNG 14
#define EUNDEV 15
#define EBADSF 16
#define EOTHER 17
#define EINVFN 32
/* A GEMDOS result of -33 is this error once negated. */
#define EFILNF 33
#define EPTHNF 34
#define ENHNDL 35
#define EACCDN 36
#define EIHNDL 37
#define ENSMEM 39
#define EIMBA 40
#define EDRIVE 46
#define ENSAME 48
#define ENMFIL 49
#define ERANGE 64
#define EINTRN 65
#define EPLFMT 66
#define EGSBF 67

/* The C library's names for the same conditions. */
#define ENOENT EFILNF
/* These are second names, not new numbers, so a name and its alias cannot both be cases of one
   switch. */
#define ENOTDIR EPTHNF
#define EMFILE ENHNDL
#define EACCES EACCDN
#define EBADF EIHNDL
#define ENOMEM ENSMEM
#define ENODEV EUNDEV
#define EXDEV ENSAME
/* The same number as EACCES, 36, so the two conditions cannot be told apart. */
#define EPERM EACCDN
#define EIO EERROR
#define EROFS EWRPRO
#define EEXIST 80
#define EINVAL 25
#define ENOSPC 28
#define ESPIPE 29
#define EPIPE 30
#define EDOM 89
#define EILSEQ 84
#define EINTR 26
#define EAGAIN 27
#define ENOSYS EINVFN

#endif
