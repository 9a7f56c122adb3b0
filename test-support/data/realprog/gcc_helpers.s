| gcc's arithmetic helpers for its builds in the TOS rig: the cross libgcc
| is built for the 68020 (its members call each other with bsr.l) and its
| soft-float needs a GOT, so each helper a gcc object names (renamed
| __gcchelper_NAME, then given da-zo's leading underscore) takes its
| operands from the stack, as gcc passes them, into the registers of
| da-zo's own runtime routine, and keeps d2-d7/a2-a6 as gcc expects.

	.text
| 32-bit: two longs in d0, d1; the routines change d0 and d1 only.
	.macro	int32 name, routine
	.globl	___gcchelper_\name
___gcchelper_\name:
	move.l	4(%sp),%d0
	move.l	8(%sp),%d1
	jmp	\routine
	.endm
	int32	mulsi3, ___mulsi3
	int32	divsi3, ___divsi3
	int32	udivsi3, ___udivsi3
	int32	modsi3, ___modsi3
	int32	umodsi3, ___umodsi3

| 64-bit: a in d2:d3, b in d0:d1; the result in d0:d1.
	.macro	int64 name, routine
	.globl	___gcchelper_\name
___gcchelper_\name:
	movem.l	%d2-%d3,-(%sp)
	movem.l	12(%sp),%d2-%d3
	movem.l	20(%sp),%d0-%d1
	jsr	\routine
	movem.l	(%sp)+,%d2-%d3
	rts
	.endm
	int64	muldi3, ___muldi3
	int64	divdi3, ___divdi3
	int64	udivdi3, ___udivdi3
	int64	moddi3, ___moddi3
	int64	umoddi3, ___umoddi3

| 64-bit shifts: the value in d0:d1, the count in d2.
	.macro	shift64 name, routine
	.globl	___gcchelper_\name
___gcchelper_\name:
	move.l	%d2,-(%sp)
	movem.l	8(%sp),%d0-%d1
	move.l	16(%sp),%d2
	jsr	\routine
	move.l	(%sp)+,%d2
	rts
	.endm
	shift64	ashldi3, ___ashldi3
	shift64	ashrdi3, ___ashrdi3
	shift64	lshrdi3, ___lshrdi3

| Double operations: a in d0:d1, b in d2:d3.
	.macro	df2 name, routine
	.globl	___gcchelper_\name
___gcchelper_\name:
	movem.l	%d2-%d3,-(%sp)
	movem.l	12(%sp),%d0-%d3
	jsr	\routine
	movem.l	(%sp)+,%d2-%d3
	rts
	.endm
	df2	adddf3, __adddf3
	df2	subdf3, __subdf3
	df2	muldf3, __muldf3
	df2	divdf3, __divdf3

| One long in, changing d0 and d1 only.
	.macro	one32 name, routine
	.globl	___gcchelper_\name
___gcchelper_\name:
	move.l	4(%sp),%d0
	jmp	\routine
	.endm
	one32	negsf2, __negsf2
	one32	extendsfdf2, __extendsfdf2
	one32	floatsidf, __floatsidf
	one32	floatunsidf, __floatunsidf
	one32	floatsisf, __floatsisf
	one32	floatunsisf, __floatunsisf
	one32	fixsfsi, __fixsfsi
	one32	fixunssfsi, __fixsfsi
	one32	fixsfdi, __fixsfdi
	one32	fixunssfdi, __fixunssfdi

| One double (or 64-bit integer) in d0:d1, changing d0 and d1 only.
	.macro	one64 name, routine
	.globl	___gcchelper_\name
___gcchelper_\name:
	movem.l	4(%sp),%d0-%d1
	jmp	\routine
	.endm
	one64	negdf2, __negdf2
	one64	truncdfsf2, __truncdfsf2
	one64	floatdidf, __floatdidf
	one64	floatundidf, __floatundidf
	one64	floatdisf, __floatdisf
	one64	floatundisf, __floatundisf
	one64	fixdfsi, __fixdfsi
	one64	fixunsdfsi, __fixdfsi
	one64	fixdfdi, __fixdfdi
	one64	fixunsdfdi, __fixunsdfdi

| Single operations: a in d0, b in d1.
	.macro	sf2 name, routine
	.globl	___gcchelper_\name
___gcchelper_\name:
	move.l	4(%sp),%d0
	move.l	8(%sp),%d1
	jmp	\routine
	.endm
	sf2	addsf3, __addsf3
	sf2	subsf3, __subsf3
	sf2	mulsf3, __mulsf3
	sf2	divsf3, __divsf3

| Comparisons: the runtime's compare gives 1, 0 or -1 in d0 and 1 in d1
| when unordered; gcc's helpers give a sign whose test is false for an
| unordered pair: UNORDERED is what they return then.
	.macro	cmpdf name, unordered
	.globl	___gcchelper_\name
___gcchelper_\name:
	movem.l	%d2-%d3,-(%sp)
	movem.l	12(%sp),%d0-%d3
	jsr	__cmpdf2
	movem.l	(%sp)+,%d2-%d3
	tst.l	%d1
	beq.s	1f
	moveq	#\unordered,%d0
1:	rts
	.endm
	cmpdf	eqdf2, 1
	cmpdf	nedf2, 1
	cmpdf	gtdf2, -1
	cmpdf	gedf2, -1
	cmpdf	ltdf2, 1
	cmpdf	ledf2, 1
	.globl	___gcchelper_unorddf2
___gcchelper_unorddf2:
	movem.l	%d2-%d3,-(%sp)
	movem.l	12(%sp),%d0-%d3
	jsr	__cmpdf2
	movem.l	(%sp)+,%d2-%d3
	move.l	%d1,%d0
	rts

	.macro	cmpsf name, unordered
	.globl	___gcchelper_\name
___gcchelper_\name:
	move.l	4(%sp),%d0
	move.l	8(%sp),%d1
	jsr	__cmpsf2
	tst.l	%d1
	beq.s	1f
	moveq	#\unordered,%d0
1:	rts
	.endm
	cmpsf	eqsf2, 1
	cmpsf	nesf2, 1
	cmpsf	gtsf2, -1
	cmpsf	gesf2, -1
	cmpsf	ltsf2, 1
	cmpsf	lesf2, 1
	.globl	___gcchelper_unordsf2
___gcchelper_unordsf2:
	move.l	4(%sp),%d0
	move.l	8(%sp),%d1
	jsr	__cmpsf2
	move.l	%d1,%d0
	rts

| Leading and trailing zero counts (32 for a zero operand), which the
| runtime has no routine for: bit by bit.
	.globl	___gcchelper_clzsi2
___gcchelper_clzsi2:
	move.l	4(%sp),%d1
	moveq	#32,%d0
	tst.l	%d1
	beq.s	2f
	moveq	#0,%d0
1:	tst.l	%d1
	bmi.s	2f
	addq.l	#1,%d0
	add.l	%d1,%d1
	bra.s	1b
2:	rts
	.globl	___gcchelper_ctzsi2
___gcchelper_ctzsi2:
	move.l	4(%sp),%d1
	moveq	#32,%d0
	tst.l	%d1
	beq.s	2f
	moveq	#0,%d0
1:	btst	#0,%d1
	bne.s	2f
	addq.l	#1,%d0
	lsr.l	#1,%d1
	bra.s	1b
2:	rts
