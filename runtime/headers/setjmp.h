/* da-zo: hosted/setjmp.h */

#ifndef _SETJMP_H
#define _SETJMP_H

/* d2-d7, a2-a7, the return address and the spare slots: 16 longs; the
   signal variant keeps the mask in one more. */
typedef long jmp_buf[16];
typedef long sigjmp_buf[17];

int setjmp(jmp_buf env);
void longjmp(jmp_buf env, int val);
int _setjmp(jmp_buf env);
void _longjmp(jmp_buf env, int val);
int sigsetjmp(sigjmp_buf env, int savemask);
void siglongjmp(sigjmp_buf env, int val);

#endif
