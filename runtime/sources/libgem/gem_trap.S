; gem_trap.o of libgem.a: the AES and VDI traps. Each takes the address of
; its parameter block (from the stack under KZ_CDECL, else in a0), puts it
; in d1, loads d0 with 200 (AES) or 115 (VDI) and executes trap #2; d2 and
; a2, which the trap may change, are saved around it. C calls them as
; _aes and _vdi (symbols __aes, __vdi); _aes and _vdi name them too.
	xdef	_aes
	xdef	__aes
	xdef	_vdi
	xdef	__vdi
	section	text
_aes:
__aes:
	if	KZ_CDECL
	move.l	4(sp),a0
	endif
	movem.l	d2/a2,-(sp)
	move.l	a0,d1
	move.l	#200,d0
	trap	#2
	movem.l	(sp)+,d2/a2
	rts

_vdi:
__vdi:
	if	KZ_CDECL
	move.l	4(sp),a0
	endif
	movem.l	d2/a2,-(sp)
	move.l	a0,d1
	moveq	#115,d0
	trap	#2
	movem.l	(sp)+,d2/a2
	rts
