| A program of 160 KB, larger than the room below the stacks the TOS-less
| Hatari starts a program with: a table of one known long fills it, and
| after the start and a system call every long must still be as written.
	.globl	_start
	.equ	TABLE_LONGS, 40960
_start:
	move.w	#'>',-(%sp)
	move.w	#2,-(%sp)
	trap	#1			| Cconout
	addq.l	#4,%sp
	lea	table,%a0
	move.l	#TABLE_LONGS,%d1
1:	cmp.l	#0xa5a5a5a5,(%a0)+
	bne.s	2f
	subq.l	#1,%d1
	bne.s	1b
	pea	intact
	moveq	#intact_end-intact,%d0
	bra.s	3f
2:	pea	overwritten
	moveq	#overwritten_end-overwritten,%d0
3:	move.l	%d0,-(%sp)
	move.w	#1,-(%sp)
	move.w	#0x40,-(%sp)
	trap	#1			| Fwrite(1)
	lea	12(%sp),%sp
	moveq	#0,%d0
	rts

intact:	.ascii	" table intact\n"
intact_end:
overwritten:	.ascii	" table overwritten\n"
overwritten_end:
	.even
table:
	.rept	TABLE_LONGS
	.long	0xa5a5a5a5
	.endr
