/* da-zo: fenv.h */

#ifndef _FENV_H
#define _FENV_H

#endif
