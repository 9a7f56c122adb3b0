| unsigned kept_across(int (*fn)(int), int arg): calls fn(arg) with d2-d7
| and a2-a6 holding patterns and answers which of them the call changed
| (bit n for dn, bit 8+n for an); 0 when the callee kept them all.
	.text
	.globl	kept_across
	.macro	chk reg, val, bit
	cmp.l	#\val,\reg
	beq.s	1f
	bset	#\bit,%d0
1:
	.endm
kept_across:
	movem.l	%d2-%d7/%a2-%a6,-(%sp)
	move.l	48(%sp),%a0
	move.l	52(%sp),%d0
	move.l	#0x02020202,%d2
	move.l	#0x03030303,%d3
	move.l	#0x04040404,%d4
	move.l	#0x05050505,%d5
	move.l	#0x06060606,%d6
	move.l	#0x07070707,%d7
	move.l	#0x12121212,%a2
	move.l	#0x13131313,%a3
	move.l	#0x14141414,%a4
	move.l	#0x15151515,%a5
	move.l	#0x16161616,%a6
	move.l	%d0,-(%sp)
	jsr	(%a0)
	addq.l	#4,%sp
	moveq	#0,%d0
	chk	%d2, 0x02020202, 2
	chk	%d3, 0x03030303, 3
	chk	%d4, 0x04040404, 4
	chk	%d5, 0x05050505, 5
	chk	%d6, 0x06060606, 6
	chk	%d7, 0x07070707, 7
	chk	%a2, 0x12121212, 10
	chk	%a3, 0x13131313, 11
	chk	%a4, 0x14141414, 12
	chk	%a5, 0x15151515, 13
	chk	%a6, 0x16161616, 14
	movem.l	(%sp)+,%d2-%d7/%a2-%a6
	rts
