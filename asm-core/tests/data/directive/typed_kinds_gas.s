; options dialect=gas
# The 68000 kinds in GNU spellings: the size-carrying mnemonics (movel,
# addqw, extw, moveml) take their size only without a suffix, the J forms
# (jra, jbsr, jeq) relax, and an immediate AND, OR or CMP to a data
# register takes the immediate form.
	.globl	start
start:
	movel	%d0,%d1
	movew	%a0@,%a1@+
	moveb	%d1,%d2
	movel	%a0@(4),%a1
	movel	#1,%d0
	movew	#-1,%d3
	moveal	%a0,%a1
	movel	%d0,%a2
	movql	#5,%d4
	moveq	#5,%d4
	addw	%d0,%d1
	addql	#1,%a0
	addqw	#3,%d2
	subql	#8,%sp
	subb	%d0,%d1
	addl	%d0,%a0
	addil	#100,%d0
	andiw	#0x0f,%d1
	oriw	#1,%ccr
	andw	%a0@,%d0
	orl	%d2,%a1@
	orw	#1,%d0
	andb	#1,%d0
	eorl	%d0,%d1
	notw	%d0
	negl	%a0@
	negxb	%d1
	clrl	%d5
	clrw	%a0@
	tstl	%d0
	tstb	%a0@+
	cmpw	%d0,%d1
	cmpl	#1,%d3
	cmpb	%a0@+,%a1@+
	extw	%d0
	extl	%d1
	ext.w	%d2
	lslw	#2,%d0
	asrl	%d1,%d2
	rolb	#1,%d3
	btst	#1,%d0
	bsetl	#1,%d0
	bclrb	#1,%a0@
	moveml	%d0-%d2/%a0,%sp@-
	movemw	%sp@+,%d0-%d1
	moveml	%a0@,%a1
	leal	%pc@(start),%a0
	peal	%a0@
	lea	start,%a1
	link	%a6,#-4
	unlk	%a6
	swap	%d0
	exg	%d0,%a1
	bra	next
	bras	next
	bral	next
	beqs	next
	bnel	next
	jra	next
	jbsr	sub
	jeq	next
	jbne	next
	jra	ext
	jbsr	ext
	bsr	sub
	dbra	%d0,start
	dbf	%d1,start
	seq	%d0
	jmp	start
	jsr	start
	jsr	ext
	chk	%a0@,%d1
	trap	#1
	stop	#0x2700
	nop
next:
	nop
sub:
	rts
