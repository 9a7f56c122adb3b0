; Start-up code of a TOS program. GEMDOS starts the program with the
; basepage address at 4(SP) and the whole TPA as its memory: the start-up
; puts the stack above the BSS, gives the rest of the TPA back with
; Mshrink, builds argc and argv from the command tail, calls main, runs
; the exit hook when the C library set one and ends with Pterm and main's
; result.
;
; main(argc, argv) is called so that every calling convention finds its
; arguments: argc in d0 and argv in a0 for the register conventions, and
; both on the stack as longs for the stack convention (a 16-bit int is
; read from the low word of its long).
;
; Defines: KZCC_SMALL_DATA (A6 holds __sda_base), VBCC_FASTCALL_ALIAS
; (main is @main), dSTACK_SIZE (bytes of stack, 32768 when not given).

	xdef	_start
	xdef	__BasPag
	xdef	_BasPag
	xdef	___kz_atexit_hook
	xdef	___kz_user_a6

	ifd	VBCC_FASTCALL_ALIAS
	xref	@main
	else
	xref	_main
	endc

	ifnd	dSTACK_SIZE
dSTACK_SIZE	equ	32768
	endc

	section	text
_start:
	ifd	KZCC_SMALL_DATA
	xref	__sda_base
	lea	__sda_base,a6
	endc
; The program's A6, for the library's calls into the program (user_call.o).
	move.l	a6,___kz_user_a6
	move.l	4(sp),a5
	move.l	a5,__BasPag
	move.l	a5,_BasPag
; The stack top: BSS start + BSS length + stack size + 1, made even. A top
; above the TPA's end (p_hitpa) would put the stack into memory the
; program does not own: end with "insufficient memory" instead.
	move.l	$18(a5),d0
	add.l	$1c(a5),d0
	bcs.s	.nomem
	add.l	#dSTACK_SIZE+1,d0
	bcs.s	.nomem
	and.b	#$fe,d0
	cmp.l	4(a5),d0
	bhi.s	.nomem
	move.l	d0,sp
; Mshrink(0, basepage, stack top - basepage)
	sub.l	a5,d0
	move.l	d0,-(sp)
	move.l	a5,-(sp)
	clr.w	-(sp)
	move.w	#$4a,-(sp)
	trap	#1
	lea	12(sp),sp
; argv[0]: the program name, the string behind an ARGV= entry of the
; environment (the extended-argument convention), else an empty string.
	lea	.noname(pc),a2
	move.l	$2c(a5),d0
	beq.s	.envdone
	move.l	d0,a0
.entry:
	tst.b	(a0)
	beq.s	.envdone
	cmp.b	#$41,(a0)
	bne.s	.skip
	cmp.b	#$52,1(a0)
	bne.s	.skip
	cmp.b	#$47,2(a0)
	bne.s	.skip
	cmp.b	#$56,3(a0)
	bne.s	.skip
	cmp.b	#$3d,4(a0)
	bne.s	.skip
.argvent:
	tst.b	(a0)+
	bne.s	.argvent
	move.l	a0,a2
	bra.s	.envdone
.skip:
	tst.b	(a0)+
	bne.s	.skip
	bra.s	.entry
.envdone:
; argv[1..]: the command tail (a length byte, then the text, ended early
; by a NUL or a CR) split at blanks into a copy of its own; argv[argc] is
; a null pointer.
	lea	___kz_argv,a1
	move.l	a2,(a1)+
	lea	___kz_argbuf,a2
	lea	$80(a5),a0
	moveq	#0,d1
	move.b	(a0)+,d1
	cmp.w	#126,d1
	bls.s	.taillen
	moveq	#126,d1
.taillen:
	moveq	#1,d2
	moveq	#0,d3
.scan:
	subq.w	#1,d1
	bmi.s	.tailend
	move.b	(a0)+,d0
	beq.s	.tailend
	cmp.b	#13,d0
	beq.s	.tailend
	cmp.b	#32,d0
	beq.s	.blank
	cmp.b	#9,d0
	beq.s	.blank
	tst.b	d3
	bne.s	.char
	move.l	a2,(a1)+
	addq.l	#1,d2
	moveq	#1,d3
.char:
	move.b	d0,(a2)+
	bra.s	.scan
.blank:
	tst.b	d3
	beq.s	.scan
	clr.b	(a2)+
	moveq	#0,d3
	bra.s	.scan
.tailend:
	clr.b	(a2)
	clr.l	(a1)
	lea	___kz_argv,a0
	move.l	a0,-(sp)
	move.l	d2,-(sp)
	move.l	d2,d0
	ifd	VBCC_FASTCALL_ALIAS
	jsr	@main
	else
	jsr	_main
	endc
	addq.l	#8,sp
	move.l	d0,-(sp)
	move.l	___kz_atexit_hook,d1
	beq.s	.nohook
	move.l	d1,a0
	jsr	(a0)
.nohook:
	move.l	(sp)+,d0
.term:
	move.w	d0,-(sp)
	move.w	#$4c,-(sp)
	trap	#1
.forever:
	bra.s	.forever
.nomem:
	moveq	#-39,d0
	bra.s	.term
.noname:
	dc.b	0
	even

	section	bss
__BasPag:
	ds.l	1
_BasPag:
	ds.l	1
___kz_atexit_hook:
	ds.l	1
___kz_user_a6:
	ds.l	1
; argv: the name, at most 63 words of a 126-byte tail, the null pointer
___kz_argv:
	ds.l	65
___kz_argbuf:
	ds.b	128
