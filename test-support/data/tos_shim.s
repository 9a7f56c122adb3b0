| The test runner's shim: linked first into every program the TOS runner
| starts (entry by -e __tos_shim_start), it stands in for the parts of TOS
| that Hatari's TOS-less mode leaves out. It takes the supervisor mode,
| hooks traps #1, #13 and #14 and the exception vectors 2 to 11, gives the
| program a stack at the top of its memory, puts the command tail and the
| environment the runner gave into the basepage and enters _start in user
| mode.
| Its text fills memory up to Hatari's own start-up stacks (see the end of
| the text), so a program of any size is linked above them.
|
| Answered here: Malloc, Mxalloc and Mfree (a pool between the end of the
| BSS and the stack at the top of memory), Mshrink (the pool then starts
| above the block the program keeps, where its start-up puts its stack),
| Cconout, Cauxout and Bconout (as Fwrite to handle 1),
| the time calls (a fixed clock, 2000-01-01 12:00:00), Dgetdrv, Dgetpath and
| Supexec. When the runner gives console lines, handle 0 is the console:
| Fread hands over the next line as GEMDOS does for a line typed at the
| keyboard (without its line end, echoed through handle 1) and Fseek keeps
| the position at 0, as on a device. Other GEMDOS calls go on to Hatari;
| other BIOS and XBIOS calls
| are reported. Every ending writes one marker line through NF_STDERR:
|   @@tos-runner exit XXXXXXXX@@
|   @@tos-runner exception VVVVVVVV pc PPPPPPPP@@
|   @@tos-runner unanswered TTTTTTTT FFFFFFFF@@
| and leaves the emulator through NF_EXIT.

	.equ	STACK_SIZE, 65536

	.text
	.globl	__tos_shim_start
__tos_shim_start:
	move.l	4(%sp),%a5		| the basepage
	clr.l	-(%sp)			| Super(0)
	move.w	#0x20,-(%sp)
	trap	#1
	addq.l	#6,%sp
	lea	shim_ssp_top,%sp
	move.l	%a5,shim_basepage

	| The command tail and the environment the runner wrote into the image
	lea	shim_tail,%a0
	lea	0x80(%a5),%a1
	moveq	#31,%d1
1:	move.l	(%a0)+,(%a1)+
	dbra	%d1,1b
	move.l	#shim_env,0x2c(%a5)

	| NatFeats ids
	pea	nf_stderr_name
	clr.l	-(%sp)
	.dc.w	0x7300
	addq.l	#8,%sp
	move.l	%d0,shim_nf_stderr
	pea	nf_exit_name
	clr.l	-(%sp)
	.dc.w	0x7300
	addq.l	#8,%sp
	move.l	%d0,shim_nf_exit

	| The exception frame's extra words: 0 on the 68000, 2 beyond.
	move.l	0xbc,%a1
	move.l	#probe_trap,0xbc
	move.l	%sp,%d1
	trap	#15
	move.l	%a1,0xbc
	sub.l	%d0,%d1
	subq.l	#6,%d1
	move.w	%d1,shim_frame_extra

	| Vectors 2 to 11 and the three traps
	lea	0x08,%a0
	lea	exception_stubs,%a1
	moveq	#9,%d1
1:	move.l	%a1,(%a0)+
	addq.l	#8,%a1
	dbra	%d1,1b
	move.l	0x84,shim_old_gemdos
	move.l	#gemdos_hook,0x84
	move.l	#bios_hook,0xb4
	move.l	#xbios_hook,0xb8

	| The pool and the program's stack
	move.l	24(%a5),%d0		| p_bbase
	add.l	28(%a5),%d0		| + p_blen
	addq.l	#3,%d0
	and.w	#0xfffc,%d0
	move.l	%d0,shim_pool_next
	move.l	4(%a5),%d0		| p_hitpa
	and.w	#0xfffc,%d0
	move.l	%d0,%a1
	sub.l	#STACK_SIZE,%d0
	move.l	%d0,shim_pool_end

	subq.l	#8,%a1
	move.l	%a5,4(%a1)
	move.l	#program_returned,(%a1)
	move.l	%a1,%usp
	sub.l	%a0,%a0
	andi.w	#0xdfff,%sr		| user mode
	jmp	_start

probe_trap:
	move.l	%sp,%d0
	rte

| A program that returns from _start exits with the code in d0.
program_returned:
	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1

| --- Exceptions -------------------------------------------------------------

exception_stubs:
	.irp	v,2,3,4,5,6,7,8,9,10,11
	move.w	#\v,-(%sp)
	bra.w	exception_common
	.endr

exception_common:
	lea	shim_ssp_top,%a0	| the frame stays where it is; report from our own stack
	moveq	#0,%d2
	move.w	(%sp),%d2		| vector
	lea	4(%sp),%a1		| the PC of a plain frame, behind the vector word
	tst.w	shim_frame_extra
	bne.s	1f
	cmp.w	#3,%d2
	bhi.s	1f
	lea	12(%sp),%a1		| 68000 bus and address error frame
1:	move.l	(%a1),%d3
	move.l	%a0,%sp
	lea	marker_exception,%a0
	move.l	%d2,%d0
	lea	24(%a0),%a1
	bsr	put_hex
	move.l	%d3,%d0
	lea	36(%a0),%a1
	bsr	put_hex
	moveq	#1,%d0
	bra	finish

| --- GEMDOS -----------------------------------------------------------------

| The hooks keep every register but d0, as TOS does for its callers; SAVED
| is the room the saved registers take above the exception frame.
	.equ	SAVED, 20

| a0 = the caller's arguments, from either stack; a1 = the exception frame
args:	btst	#5,(%a1)
	bne.s	1f
	move.l	%usp,%a0
	rts
1:	lea	6(%a1),%a0
	adda.w	shim_frame_extra,%a0
	rts

| Leaves a hook with d0 as the answer.
answer:
	movem.l	(%sp)+,%d1-%d2/%a0-%a2
	rte

gemdos_hook:
	movem.l	%d1-%d2/%a0-%a2,-(%sp)
	lea	SAVED(%sp),%a1
	bsr.s	args
	move.w	(%a0)+,%d0
	lea	gemdos_table,%a1
1:	move.w	(%a1)+,%d1
	bmi.s	2f
	move.l	(%a1)+,%a2
	cmp.w	%d0,%d1
	bne.s	1b
	jmp	(%a2)
2:
pass_on:
	movem.l	(%sp)+,%d1-%d2/%a0-%a2
	move.l	shim_old_gemdos,-(%sp)
	rts

gemdos_table:
	.dc.w	0x00
	.dc.l	do_pterm0
	.dc.w	0x4c
	.dc.l	do_pterm
	.dc.w	0x31
	.dc.l	do_ptermres
	.dc.w	0x02
	.dc.l	do_conout
	.dc.w	0x04
	.dc.l	do_conout
	.dc.w	0x48
	.dc.l	do_malloc
	.dc.w	0x44
	.dc.l	do_malloc
	.dc.w	0x49
	.dc.l	do_mfree
	.dc.w	0x4a
	.dc.l	do_mshrink
	.dc.w	0x2a
	.dc.l	do_tgetdate
	.dc.w	0x2b
	.dc.l	do_tsetdate
	.dc.w	0x2c
	.dc.l	do_tgettime
	.dc.w	0x2d
	.dc.l	do_tsettime
	.dc.w	0x19
	.dc.l	do_dgetdrv
	.dc.w	0x47
	.dc.l	do_dgetpath
	.dc.w	0x3f
	.dc.l	do_fread
	.dc.w	0x42
	.dc.l	do_fseek
	.dc.w	-1

do_pterm0:
	moveq	#0,%d0
	bra.s	exit_with
do_ptermres:
	addq.l	#4,%a0
do_pterm:
	move.w	(%a0),%d0
	ext.l	%d0
exit_with:
	lea	shim_ssp_top,%sp
	move.l	%d0,%d3
	lea	marker_exit,%a0
	lea	19(%a0),%a1
	bsr	put_hex
	move.l	%d3,%d0
	bra	finish

| Cconout and Cauxout: one character to handle 1
do_conout:
	move.w	(%a0),%d0
	bsr	put_char
	moveq	#0,%d0
	bra	answer

do_malloc:
	move.l	(%a0),%d1
	move.l	shim_pool_end,%d0
	sub.l	shim_pool_next,%d0
	cmp.l	#-1,%d1
	beq.s	2f
	addq.l	#3,%d1
	and.w	#0xfffc,%d1
	cmp.l	%d0,%d1
	bhi.s	1f
	move.l	shim_pool_next,%d0
	add.l	%d1,shim_pool_next
	bra	answer
1:	moveq	#0,%d0
2:	bra	answer

do_mfree:
	moveq	#0,%d0
	bra	answer

| Mshrink(0, block, size): the pool starts no lower than block + size, and
| is empty when that reaches its end.
do_mshrink:
	move.l	2(%a0),%d0		| block
	add.l	6(%a0),%d0		| + size
	addq.l	#3,%d0
	and.w	#0xfffc,%d0
	cmp.l	shim_pool_end,%d0
	bls.s	1f
	move.l	shim_pool_end,%d0
1:	cmp.l	shim_pool_next,%d0
	bls.s	2f
	move.l	%d0,shim_pool_next
2:	moveq	#0,%d0
	bra	answer

do_tgetdate:
	moveq	#0,%d0
	move.w	shim_date,%d0
	bra	answer
do_tsetdate:
	move.w	(%a0),shim_date
	moveq	#0,%d0
	bra	answer
do_tgettime:
	moveq	#0,%d0
	move.w	shim_time,%d0
	bra	answer
do_tsettime:
	move.w	(%a0),shim_time
	moveq	#0,%d0
	bra	answer

do_dgetdrv:
	moveq	#2,%d0			| C:, the runner's folder
	bra	answer

do_dgetpath:
	move.l	(%a0),%a1
	clr.b	(%a1)			| the root
	moveq	#0,%d0
	bra	answer

| Fread(0, count, buffer) with console lines: the next line without its
| line end, at most count bytes of it, each byte echoed as typed.
do_fread:
	tst.w	(%a0)
	bne	pass_on
	tst.b	shim_console
	beq	pass_on
	movem.l	%d3-%d4/%a3-%a4,-(%sp)
	move.l	2(%a0),%d3		| count
	move.l	6(%a0),%a3		| buffer
	move.l	shim_console_next,%a4
	moveq	#0,%d4			| bytes handed over
1:	cmp.l	%d3,%d4
	bcc.s	2f
	move.b	(%a4),%d0
	beq.s	2f
	addq.l	#1,%a4
	cmp.b	#10,%d0
	beq.s	2f
	move.b	%d0,(%a3)+
	addq.l	#1,%d4
	bsr	put_char
	bra.s	1b
2:	move.l	%a4,shim_console_next
	move.l	%d4,%d0
	movem.l	(%sp)+,%d3-%d4/%a3-%a4
	bra	answer

| Fseek(offset, 0, mode) with console lines: a device stays at 0.
do_fseek:
	tst.w	4(%a0)
	bne	pass_on
	tst.b	shim_console
	beq	pass_on
	moveq	#0,%d0
	bra	answer

| --- BIOS and XBIOS ---------------------------------------------------------

bios_hook:
	movem.l	%d1-%d2/%a0-%a2,-(%sp)
	lea	SAVED(%sp),%a1
	bsr	args
	move.w	(%a0)+,%d0
	cmp.w	#3,%d0			| Bconout
	bne.s	unanswered_bios
	move.w	2(%a0),%d0
	bsr.s	put_char
	moveq	#-1,%d0
	bra	answer
| One character to handle 1
put_char:
	lea	shim_char,%a1
	move.b	%d0,(%a1)
	move.l	%a1,-(%sp)
	move.l	#1,-(%sp)
	move.w	#1,-(%sp)
	move.w	#0x40,-(%sp)
	trap	#1
	lea	12(%sp),%sp
	rts
unanswered_bios:
	moveq	#13,%d1
	bra.s	unanswered

xbios_hook:
	movem.l	%d1-%d2/%a0-%a2,-(%sp)
	lea	SAVED(%sp),%a1
	bsr	args
	move.w	(%a0)+,%d0
	cmp.w	#38,%d0			| Supexec
	beq.s	do_supexec
	cmp.w	#23,%d0			| Gettime
	beq.s	do_gettime
	cmp.w	#22,%d0			| Settime
	beq.s	do_settime
	moveq	#14,%d1
	bra.s	unanswered

do_supexec:
	move.l	(%a0),%a0
	movem.l	%d3-%d7/%a3-%a6,-(%sp)
	jsr	(%a0)
	movem.l	(%sp)+,%d3-%d7/%a3-%a6
	bra	answer
do_gettime:
	moveq	#0,%d0
	move.w	shim_date,%d0
	swap	%d0
	move.w	shim_time,%d0
	bra	answer
do_settime:
	move.w	(%a0)+,shim_date
	move.w	(%a0),shim_time
	bra	answer

| d1 = trap, d0 = function
unanswered:
	lea	shim_ssp_top,%sp
	ext.l	%d0
	move.l	%d0,%d3
	move.l	%d1,%d0
	lea	marker_unanswered,%a0
	lea	25(%a0),%a1
	bsr.s	put_hex
	move.l	%d3,%d0
	lea	34(%a0),%a1
	bsr.s	put_hex
	moveq	#1,%d0
	bra.s	finish

| --- Endings ----------------------------------------------------------------

| d0 as eight hex digits at a1
put_hex:
	moveq	#7,%d1
1:	rol.l	#4,%d0
	move.b	%d0,%d2
	and.w	#15,%d2
	move.b	hex_digits(%pc,%d2.w),(%a1)+
	dbra	%d1,1b
	rts
hex_digits:
	.ascii	"0123456789abcdef"

| Writes the marker at a0 and leaves with the code in d0.
finish:
	move.l	%d0,%d3
	move.l	%a0,-(%sp)
	move.l	shim_nf_stderr,-(%sp)
	clr.l	-(%sp)
	.dc.w	0x7301
	lea	12(%sp),%sp
	move.l	%d3,-(%sp)
	move.l	shim_nf_exit,-(%sp)
	clr.l	-(%sp)
	.dc.w	0x7301
1:	bra.s	1b

| Hatari's TOS-less start gives a program its user stack at $18000 (the
| loader writes the basepage pointer and a return address below it) and its
| supervisor stack at $20000, where the Super call above writes its frame
| before the shim's own stack takes over. The shim's text, loaded first at
| $1100, reaches up to $20000, so whatever is linked after it starts above
| both stacks however large the program is.
	.equ	LOAD_ADDRESS, 0x1100
	.equ	STACKS_END, 0x20000
	.org	STACKS_END - LOAD_ADDRESS

	.data
nf_stderr_name:	.asciz	"NF_STDERR"
nf_exit_name:	.asciz	"NF_EXIT"
|				 0         1         2         3
|				 0123456789012345678901234567890123456789
marker_exit:		.asciz	"\n@@tos-runner exit XXXXXXXX@@\n"
marker_exception:	.asciz	"\n@@tos-runner exception VVVVVVVV pc PPPPPPPP@@\n"
marker_unanswered:	.asciz	"\n@@tos-runner unanswered TTTTTTTT FFFFFFFF@@\n"
	.even
| The runner finds the marker in the image and writes the program's command
| tail (a length byte, then the text), its environment (strings, then an
| empty one) and its console lines (each ended by a line feed, then a NUL)
| behind it.
shim_args_marker:	.ascii	"@@tos-runner args@@\0"
shim_tail:	.space	128
shim_env:	.space	512
shim_console:	.space	256
shim_console_next:	.dc.l	shim_console
shim_date:	.dc.w	0x2821		| 2000-01-01
shim_time:	.dc.w	0x6000		| 12:00:00

	.bss
	.even
shim_basepage:	.space	4
shim_nf_stderr:	.space	4
shim_nf_exit:	.space	4
shim_old_gemdos:	.space	4
shim_pool_next:	.space	4
shim_pool_end:	.space	4
shim_frame_extra:	.space	2
shim_char:	.space	2
shim_ssp:	.space	4096
shim_ssp_top:
