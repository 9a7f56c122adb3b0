; setjmp.o of libc.a: setjmp and longjmp for the 68000. The jump buffer
; holds d2-d7 and a2-a6 at offsets 0 to 40, the caller's SP after the
; return address is popped at 44 and the return address at 48.
;
; KZ_CDECL 1: the buffer pointer is at 4(SP) and longjmp's value at 8(SP);
; under KZ_MSHORT the caller pushes the int as a long whose upper word is
; undefined, so the value is the word at 10(SP), sign-extended. Otherwise
; the buffer pointer comes in a0 and the value in d0 (a word under
; KZ_MSHORT). A value of 0 makes setjmp return 1.
	xdef	_setjmp
	xdef	_sigsetjmp
	xdef	__setjmp
	xdef	_longjmp
	xdef	_siglongjmp
	xdef	__longjmp
	section	text
_setjmp:
_sigsetjmp:
__setjmp:
	if	KZ_CDECL
	move.l	4(sp),a0
	endif
	movem.l	d2-d7/a2-a6,(a0)
	lea	4(sp),a1
	move.l	a1,44(a0)
	move.l	(sp),48(a0)
	moveq	#0,d0
	rts

_longjmp:
_siglongjmp:
__longjmp:
	if	KZ_CDECL
	move.l	4(sp),a0
	if	KZ_MSHORT
	move.w	10(sp),d0
	ext.l	d0
	else
	move.l	8(sp),d0
	endif
	else
	if	KZ_MSHORT
	ext.l	d0
	endif
	endif
	tst.l	d0
	bne.s	.value
	moveq	#1,d0
.value:
	movem.l	(a0),d2-d7/a2-a6
	move.l	44(a0),sp
	move.l	48(a0),a1
	jmp	(a1)
