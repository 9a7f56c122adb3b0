// FPU, conditional and control forms that reference an external symbol,
// one per line: da-zo's relocations must be GNU's (m68k-linux-gnu-as -m68040).
// Where da-zo differs on purpose the forms are left out: an FPU or FTRAPcc
// immediate must be a constant, (sym,An) and an outer displacement must be
// constants (GNU relocates them), and (sym,PC) keeps the 16-bit form, which
// GNU writes when told to (";; gnu:").
	fmove.d ext,fp0
	fmove.d ext+8,fp1
	fmove.s (ext,pc),fp2 ;; gnu: fmove.s (ext.w,pc),fp2
	fmove.x (ext,pc,d0.w),fp3
	fmove.d fp0,ext
	fmove.x fp1,ext.w
	fadd.l ext,fp3
	fcmp.d ext-4,fp5
	ftst.s ext
	fsincos.d ext,fp1:fp2
	fmove.d ([ext,a0]),fp0
	fmove.d ([ext+4,a0],d1.l,8),fp1
	fsne ([ext,a1])
	fmove.p fp0,ext{#2}
	fmove.p fp1,ext+6{d3}
	fmovem.x fp0-fp3,ext
	fmovem.x ext+16,fp0-fp3
	fmovem.l fpcr/fpsr,ext
	fmove.l ext,fpcr
	fmove.l fpsr,ext+4
	fsave ext
	frestore ext+2
	fseq ext
	fbeq ext
	fbne.l ext+8
	fdbne d0,ext
