| Mshrink is answered: after the program keeps its block up to 64 KiB past
| the BSS (where a start-up puts its stack), Malloc gives memory above that
| block, and a block kept past the pool's end leaves the pool empty.
	.globl	_start
_start:
	move.l	4(%sp),%a5		| the basepage
	move.l	24(%a5),%d3		| p_bbase
	add.l	28(%a5),%d3		| + p_blen
	add.l	#0x10000,%d3		| + the stack
	move.l	%d3,%d0
	sub.l	%a5,%d0
	move.l	%d0,-(%sp)
	move.l	%a5,-(%sp)
	clr.w	-(%sp)
	move.w	#0x4a,-(%sp)
	trap	#1			| Mshrink(0, basepage, stack top - basepage)
	lea	12(%sp),%sp
	bsr	hex
	move.l	#16,-(%sp)
	move.w	#0x48,-(%sp)
	trap	#1			| Malloc(16)
	addq.l	#6,%sp
	cmp.l	%d3,%d0
	bcs.s	1f
	pea	above
	move.w	#9,-(%sp)
	trap	#1
	addq.l	#6,%sp
1:	move.l	4(%a5),%d0		| p_hitpa: keep all the memory
	sub.l	%a5,%d0
	move.l	%d0,-(%sp)
	move.l	%a5,-(%sp)
	clr.w	-(%sp)
	move.w	#0x4a,-(%sp)
	trap	#1
	lea	12(%sp),%sp
	move.l	#16,-(%sp)
	move.w	#0x48,-(%sp)
	trap	#1			| Malloc(16) from an empty pool
	addq.l	#6,%sp
	bsr	hex
	moveq	#0,%d0
	rts

hex:	movem.l	%d0-%d2/%a0-%a2,-(%sp)
	lea	buf,%a0
	moveq	#7,%d1
1:	rol.l	#4,%d0
	move.b	%d0,%d2
	and.w	#15,%d2
	move.b	digits(%pc,%d2.w),(%a0)+
	dbra	%d1,1b
	move.b	#10,(%a0)+
	pea	buf
	move.l	#9,-(%sp)
	move.w	#1,-(%sp)
	move.w	#0x40,-(%sp)
	trap	#1
	lea	12(%sp),%sp
	movem.l	(%sp)+,%d0-%d2/%a0-%a2
	rts
digits:	.ascii	"0123456789abcdef"
	.data
above:	.asciz	"above the kept block\n"
	.bss
buf:	.space	10
