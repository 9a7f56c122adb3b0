// ColdFire forms that reference an external symbol, one per line:
// da-zo's relocations must be GNU's (m68k-linux-gnu-as -mcpu=5475).
// Left out where da-zo differs on purpose: a TPF immediate and a (sym,An)
// displacement must be constants (GNU relocates them).
	mov3q #1,ext
	mov3q #-1,ext+4
	mvs.w ext,d0
	mvz.b (ext,pc),d1
	mvs.b (ext,pc,d2.l),d3 ;; gnu: mvs.b (ext.b,pc,d2.l),d3
	wddata.w ext.w
	mvz.w #ext,d2
	wddata.l ext
	bra.l ext
	bsr.l ext+4
	beq.l ext-2
	fmove.d (ext,pc),fp0
	fbeq ext
