// References to an external symbol, one per line: the relocations da-zo
// records (kind, offset, symbol, addend) must be the ones GNU as writes.
	jsr ext
	bra.w ext
	move.l #ext+4,d0
	lea ext,a0
	move.w (ext,pc),d0
	bsr.s ext
	move.w d0,ext.w
	move.w (ext,pc,d1.w),d0
	move.w #ext,d0
	move.l ext+8,d1
	beq.w ext-4
	bne.s ext+6
	pea ext+2
	move.l #ext,(a0)
	cmpi.w #ext,d3
	jmp ext+0x100
	move.l ext(a4),d0
	move.w ext+6(a3,d3.l),d1
	move.l d2,ext-2(a1)
	lea ext+0x10(a2,d0.w),a3
	moveq #ext,d0
	moveq #ext+3,d5
	stop #ext
	stop #ext+4
	link a6,#ext
