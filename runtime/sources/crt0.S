; Start-up code of a TOS program. GEMDOS starts the program with the
; basepage address at 4(SP) and the whole TPA as its memory: the start-up
; puts the stack above the BSS, gives the rest of the TPA back with
; Mshrink, calls main, runs the exit hook when the C library set one and
; ends with Pterm and main's result.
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
	ifd	VBCC_FASTCALL_ALIAS
	jsr	@main
	else
	jsr	_main
	endc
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

	section	bss
__BasPag:
	ds.l	1
_BasPag:
	ds.l	1
___kz_atexit_hook:
	ds.l	1
___kz_user_a6:
	ds.l	1
