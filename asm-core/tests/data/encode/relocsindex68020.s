// Index operands whose displacement the linker places, on the 68020, one
// per line: the full format with a 32-bit base displacement, relocated as
// GNU as relocates it (m68k-linux-gnu-as -m68020), for an external name
// and for a label of the text, with word and long index, scales and both
// syntaxes; on the PC, a 32-bit PC-relative relocation to the external.
here:
	move.l ext(a4,d0.l),d1
	move.l ext+4(a4,d0.w),d1
	move.l (ext,a0,d1.w*4),d2
	move.l (ext-2,a1,a2.l*8),d3
	move.l d0,(ext.l,a1,d2.w)
	lea ext+0x100(a2,d0.w*2),a3
	move.l a4@(ext,d0:l),d1
	move.l a4@(ext+8,d0:w:4),d1
	move.l here(a4,d0.l),d1
	move.l (here+6,a0,d1.w*2),d2
	move.l a2@(here,a1:l:8),d3
	pea there(a5,d7.w)
	move.w (ext,pc,d0.l),d1
	move.w (ext+6,pc,a1.w*2),d1
	move.w pc@(ext,d1:l:4),d2
	jmp (ext,pc,d0.w)
there:
	rts
