/* da-zo: wctype.h */

#ifndef _WCTYPE_H
#define _WCTYPE_H

#define __need_wint_t
#include <stddef.h>

#ifndef WEOF
/* Same definition as in wchar.h. The guard lets the two headers be included in either order. */
#define WEOF ((wint_t)-1)
#endif

typedef unsigned long wctype_t;
typedef const long* wctrans_t;

int iswalnum(wint_t c);
int iswalpha(wint_t c);
int iswblank(wint_t c);
int iswcntrl(wint_t c);
int iswdigit(wint_t c);
int iswgraph(wint_t c);
int iswlower(wint_t c);
int iswprint(wint_t c);
int iswpunct(wint_t c);
int iswspace(wint_t c);
int iswupper(wint_t c);
int iswxdigit(wint_t c);
int iswctype(wint_t c, wctype_t desc);
/* Gives 0 for a property name it doesn't know. Otherwise the result is meant for iswctype, as
   wctrans's result is for towctrans. */
wctype_t wctype(const char* property);
wint_t towlower(wint_t c);
wint_t towupper(wint_t c);
wint_t towctrans(wint_t c, wctrans_t desc);
wctrans_t wctrans(const char* property);

#endif
