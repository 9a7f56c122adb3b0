| Cconout, Cauxout, Bconout, Malloc, Mfree, Tgetdate, Tgettime, Gettime,
| Dgetdrv, Dgetpath and Supexec are answered; the program prints what they
| give and returns from _start with the code in d0.
	.globl	_start
_start:
	move.w	#'A',-(%sp)
	move.w	#2,-(%sp)
	trap	#1			| Cconout
	move.w	#'B',-(%sp)
	move.w	#4,-(%sp)
	trap	#1			| Cauxout
	move.w	#'C',-(%sp)
	move.w	#2,-(%sp)
	move.w	#3,-(%sp)
	trap	#13			| Bconout
	lea	14(%sp),%sp
	bsr	newline
	move.l	#1000,-(%sp)
	move.w	#0x48,-(%sp)
	trap	#1			| Malloc
	addq.l	#6,%sp
	move.l	%d0,%a3
	tst.l	%d0
	beq.s	1f
	move.l	#0x12345678,(%a3)	| the block is memory
	cmp.l	#0x12345678,(%a3)
	bne.s	1f
	bsr	say_ok
1:	move.l	%a3,-(%sp)
	move.w	#0x49,-(%sp)
	trap	#1			| Mfree
	addq.l	#6,%sp
	bsr	hex
	move.l	#0x7fffffff,-(%sp)
	move.w	#0x48,-(%sp)
	trap	#1			| Malloc too much
	addq.l	#6,%sp
	bsr	hex
	move.w	#0x2a,-(%sp)
	trap	#1			| Tgetdate
	addq.l	#2,%sp
	bsr	hex
	move.w	#0x2c,-(%sp)
	trap	#1			| Tgettime
	addq.l	#2,%sp
	bsr	hex
	move.w	#23,-(%sp)
	trap	#14			| Gettime
	addq.l	#2,%sp
	bsr	hex
	move.w	#0x19,-(%sp)
	trap	#1			| Dgetdrv
	addq.l	#2,%sp
	bsr	hex
	clr.w	-(%sp)
	pea	path
	move.w	#0x47,-(%sp)
	trap	#1			| Dgetpath
	addq.l	#8,%sp
	bsr	hex
	pea	in_super
	move.w	#38,-(%sp)
	trap	#14			| Supexec
	addq.l	#6,%sp
	bsr	hex
	moveq	#5,%d0
	rts

in_super:
	move.w	%sr,%d0
	and.l	#0x2000,%d0
	rts

say_ok:	pea	ok
	move.w	#9,-(%sp)
	trap	#1
	addq.l	#6,%sp
	rts

newline:
	move.w	#10,-(%sp)
	move.w	#2,-(%sp)
	trap	#1
	addq.l	#4,%sp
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
ok:	.asciz	"malloc ok\n"
	.bss
path:	.space	128
buf:	.space	10
