// The 68010 and 68020 words that hold a value of their own (not an
// effective address), naming an external symbol or a label of this
// section: da-zo's relocations must be GNU's (m68k-linux-gnu-as -m68020).
	rtd #ext
	rtd #lab+2
	link.l a6,#ext
	trapeq.w #ext
	trapne.l #ext+2
	trapeq.w #lab
	pack d0,d1,#ext
	unpk -(a0),-(a1),#lab+1
	callm #ext,(a0)
	callm #ext+3,(a1)
lab:
	nop
	rtd #lab
	trapgt.l #lab
	pack -(a2),-(a3),#lab+6
