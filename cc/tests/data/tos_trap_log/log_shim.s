| A logging stand-in for the three TOS traps. While _log_on is set, each
| trap #1, #13 or #14 is written down in _log_buf as eighteen words: the
| trap, then the function number and the 32 bytes above it on the caller's
| (user) stack. The call is answered at once with d0 = 0x3c5a0001 plus
| three times its index, and d1, d2 and a0-a2 come back trashed, as TOS may
| leave them. With _log_on clear a call goes on to the vector that was
| there before, so the program's own output and its exit reach the runner.
	.text
	.globl	_log_install
	.globl	_log_on
	.globl	_log_count
	.globl	_log_buf

| void log_install(void): hooks the vectors through Supexec, then logs
_log_install:
	movem.l	d2/a2,-(sp)
	pea	log_hook_vectors
	move.w	#38,-(sp)
	trap	#14
	addq.l	#6,sp
	movem.l	(sp)+,d2/a2
	move.b	#1,_log_on
	rts

log_hook_vectors:
	move.l	0x84,log_old1
	move.l	#log_trap1,0x84
	move.l	0xb4,log_old13
	move.l	#log_trap13,0xb4
	move.l	0xb8,log_old14
	move.l	#log_trap14,0xb8
	rts

log_trap1:
	tst.b	_log_on
	beq.s	log_chain1
	move.w	#1,-(sp)
	bra.s	log_call
log_chain1:
	move.l	log_old1,-(sp)
	rts

log_trap13:
	tst.b	_log_on
	beq.s	log_chain13
	move.w	#13,-(sp)
	bra.s	log_call
log_chain13:
	move.l	log_old13,-(sp)
	rts

log_trap14:
	tst.b	_log_on
	beq.s	log_chain14
	move.w	#14,-(sp)
	bra.s	log_call
log_chain14:
	move.l	log_old14,-(sp)
	rts

| (sp): the trap as a word, then the exception frame
log_call:
	movem.l	d3/a3-a4,-(sp)
	move.l	usp,a3
	move.l	log_next,a4
	cmpa.l	#log_end,a4
	bhs.s	log_answer
	move.w	12(sp),(a4)+
	moveq	#16,d3
log_copy:
	move.w	(a3)+,(a4)+
	dbra	d3,log_copy
	move.l	a4,log_next
log_answer:
	move.l	_log_count,d0
	move.l	d0,d1
	add.l	d1,d0
	add.l	d1,d0
	add.l	#0x3c5a0001,d0
	addq.l	#1,_log_count
	move.l	#0xd1d1d1d1,d1
	move.l	#0xd2d2d2d2,d2
	movea.l	#0xa0a0a0a0,a0
	movea.l	#0xa1a1a1a1,a1
	movea.l	#0xa2a2a2a2,a2
	movem.l	(sp)+,d3/a3-a4
	addq.l	#2,sp
	rte

	.data
	.even
log_next:	.dc.l	_log_buf

	.bss
	.even
log_old1:	.ds.l	1
log_old13:	.ds.l	1
log_old14:	.ds.l	1
_log_count:	.ds.l	1
_log_buf:	.ds.w	18*128
log_end:
_log_on:	.ds.w	1
