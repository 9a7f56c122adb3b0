/* da-zo: linea.h */

#ifndef _LINEA_H
#define _LINEA_H

#endif
