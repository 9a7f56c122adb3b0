// MMU forms that reference an external symbol, one per line: da-zo's
// relocations must be GNU's (m68k-linux-gnu-as -m68030 -mno-68851).
// A (sym,An) displacement must be a constant in da-zo (GNU relocates it).
	pmove ext,tc
	pmove tc,ext+4
	pmove crp,([ext,a0],d1.w*2)
	pmovefd ext,srp
	ploadr #1,ext
	ploadw d0,ext.w
	ptestr #1,ext,#7
	ptestw sfc,ext+8,#1,a3
	pflush #1,#1,ext
	pflush dfc,#7,([ext,a2])
