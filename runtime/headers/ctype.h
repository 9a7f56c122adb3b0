/* da-zo: hosted/ctype.h */

#ifndef _CTYPE_H
#define _CTYPE_H

/* The argument must be EOF or fit an unsigned char; cast a plain char first, since it may be
   negative. */
int isalnum(int c);
int isalpha(int c);
int isblank(int c);
int iscntrl(int c);
int isdigit(int c);
int isgraph(int c);
int islower(int c);
int isprint(int c);
int ispunct(int c);
int isspace(int c);
int isupper(int c);
int isxdigit(int c);
int isascii(int c);
int tolower(int c);
int toupper(int c);
int toascii(int c);

#endif
