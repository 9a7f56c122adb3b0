; options dialect=vasm cpu=2
; The 68000 kinds on a 68020 target: PC-relative TST and CMPI, a long
; displacement, and the 68020 spellings beside them (EXTB, CHK.L, LINK.L,
; MULU.L), which stay with the statement encoders.
start:
	tst.w	start(pc)
	tst.l	#5
	tst.l	a0
	cmpi.w	#5,start(pc)
	move.l	$12345(a0),d0
	move.l	(a0,d1.l*4),d2
	lea	$10000(a2),a3
	ext.w	d0
	extb.l	d1
	extb	d2
	extb.w	d3
	chk.l	(a0),d1
	chk.w	(a0),d1
	link.l	a6,#-$20000
	link.w	a6,#-8
	mulu.l	d0,d1
	mulu.w	d0,d1
	divs.l	#3,d2
	jmp	far
	jsr	start
	rts
far	equ	start+$40000
