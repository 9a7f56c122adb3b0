#include "demo.h"
/* GNU syntax, through the preprocessor: the sum of n longs, the pointer in
   a0 and the count in d0 under the register convention, else both on the
   stack. */
	.text
	.globl	_vec_sum
_vec_sum:
#ifdef __FASTCALL__
	move.l	%d0,%d1
#else
	move.l	4(%sp),%a0
	move.l	8(%sp),%d1
#endif
	moveq	#SCALE-3,%d0
	bra.s	2f
1:	add.l	(%a0)+,%d0
2:	subq.l	#1,%d1
	bpl.s	1b
	rts
