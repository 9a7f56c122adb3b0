; options dialect=devpac3 cpu=5
; The words that hold a value of their own after the opcode (STOP, RTD,
; LPSTOP, TRAPcc, PACK/UNPK, CALLM's count) take a relocation when the
; value is one the linker places, as an effective-address immediate does.
	xref	ext
lab	nop
	stop	#ext
	stop	#later+2
	rtd	#ext+4
	lpstop	#lab
	trapeq.w	#ext
	trapne.l	#later
	pack	d0,d1,#ext
	unpk	-(a0),-(a1),#later
	link	a6,#ext
	stop	#$2700
	rtd	#later-lab
later	nop
