| The qemu rig's start-up for Linux m68k in user mode (see
| test_support/qemu_rig.hpp): calls the entry routine, whose name the rig
| (or scripts/csmith-diff) writes in place of the jsr's operand, and exits
| with the low byte of its d0. Output routines buffer 4 KiB and keep every
| register. 68000 instructions only, so one object serves every cpu.
	.text
	.even
	.globl	_start
	.globl	rig_put_char, rig_put_text, rig_put_hex, rig_write, rig_flush
	.globl	rig_exit, rig_write_c, rig_exit_c, rig_read
_start:
	jsr	ENTRY
	bra	rig_exit

| d0: the status; flushes the buffer and exits with Linux's exit call.
rig_exit:
	bsr	rig_flush
	move.l	%d0,%d1
	moveq	#1,%d0
	trap	#0
0:	bra	0b

| Writes the buffered bytes to standard output (fd 1); keeps every register.
rig_flush:
	movem.l	%d0-%d3/%a0,-(%sp)
	move.l	#rig_buffer,%d2
	move.l	rig_fill,%d3
0:	tst.l	%d3
	ble	1f
	moveq	#4,%d0
	moveq	#1,%d1
	trap	#0
	tst.l	%d0
	ble	1f
	add.l	%d0,%d2
	sub.l	%d0,%d3
	bra	0b
1:	clr.l	rig_fill
	movem.l	(%sp)+,%d0-%d3/%a0
	rts

| d0.b: one byte into the buffer; keeps every register.
rig_put_char:
	movem.l	%d1/%a0,-(%sp)
	move.l	rig_fill,%d1
	cmp.l	#4096,%d1
	bne	0f
	bsr	rig_flush
	moveq	#0,%d1
0:	lea	rig_buffer,%a0
	move.b	%d0,0(%a0,%d1.l)
	addq.l	#1,%d1
	move.l	%d1,rig_fill
	movem.l	(%sp)+,%d1/%a0
	rts

| a0: a NUL-terminated text; keeps every register.
rig_put_text:
	movem.l	%d0/%a0,-(%sp)
0:	move.b	(%a0)+,%d0
	beq	1f
	bsr	rig_put_char
	bra	0b
1:	movem.l	(%sp)+,%d0/%a0
	rts

| a0: buffer, d0.l: length; keeps every register.
rig_write:
	movem.l	%d0-%d1/%a0,-(%sp)
	move.l	%d0,%d1
	beq	1f
0:	move.b	(%a0)+,%d0
	bsr	rig_put_char
	subq.l	#1,%d1
	bne	0b
1:	movem.l	(%sp)+,%d0-%d1/%a0
	rts

| d0.l: eight upper-case hex digits; keeps every register.
rig_put_hex:
	movem.l	%d0-%d2,-(%sp)
	move.l	%d0,%d1
	moveq	#7,%d2
0:	rol.l	#4,%d1
	move.b	%d1,%d0
	and.b	#15,%d0
	cmp.b	#10,%d0
	blt	1f
	addq.b	#7,%d0
1:	add.b	#48,%d0
	bsr	rig_put_char
	dbra	%d2,0b
	movem.l	(%sp)+,%d0-%d2
	rts

| a0: buffer, d0.l: length; reads standard input until the buffer is full
| or the input ends; d0.l: the bytes read. Keeps every other register.
rig_read:
	movem.l	%d1-%d4/%a0-%a1,-(%sp)
	move.l	%d0,%d4
	move.l	%a0,%a1
0:	tst.l	%d4
	beq	2f
	move.l	rig_in_fill,%d1
	move.l	rig_in_next,%d2
	cmp.l	%d1,%d2
	bne	1f
	movem.l	%a1,-(%sp)
	moveq	#3,%d0
	moveq	#0,%d1
	move.l	#rig_in_buffer,%d2
	move.l	#4096,%d3
	trap	#0
	movem.l	(%sp)+,%a1
	clr.l	rig_in_next
	tst.l	%d0
	bgt	3f
	clr.l	rig_in_fill
	bra	2f
3:	move.l	%d0,rig_in_fill
	bra	0b
1:	lea	rig_in_buffer,%a0
	move.b	0(%a0,%d2.l),(%a1)+
	addq.l	#1,%d2
	move.l	%d2,rig_in_next
	subq.l	#1,%d4
	bra	0b
2:	move.l	%a1,%d0
	movem.l	(%sp)+,%d1-%d4/%a0-%a1
	sub.l	%a0,%d0
	rts

| C forms: rig_write_c(const void *buffer, long length), rig_exit_c(long status).
rig_write_c:
	move.l	4(%sp),%a0
	move.l	8(%sp),%d0
	bra	rig_write
rig_exit_c:
	move.l	4(%sp),%d0
	bra	rig_exit

	.bss
	.even
rig_fill:	.skip	4
rig_in_fill:	.skip	4
rig_in_next:	.skip	4
rig_buffer:	.skip	4096
rig_in_buffer:	.skip	4096
