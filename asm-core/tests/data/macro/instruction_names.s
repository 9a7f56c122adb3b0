; options dialect=vasm
; Macros named like instructions: where the encoders of the target take
; the statement it is the instruction, elsewhere the macro. The answer
; follows the CPU and FPU in force, statement by statement.
nop	macro
	dc.w	$1111
	endm
move	macro
	dc.w	$2222
	endm
extb	macro
	dc.w	$3333
	endm
movec	macro
	dc.w	$4444
	endm
fmove	macro
	dc.w	$5555
	endm
pflusha	macro
	dc.w	$6666
	endm
cinva	macro
	dc.w	$7777
	endm
frob	macro
	dc.w	$8888
	endm
addw	macro
	dc.w	$9999
	endm
lea	macro
	dc.w	$aaaa
	endm
	nop
	move.l	d0,d1
	move	d2,d3
	lea	(a0),a1
	extb.l	d0
	movec	vbr,d0
	fmove.x	fp0,fp1
	pflusha
	cinva	bc
	frob
	addw	d0,d1
	rept	20
	nop
	move.w	(a0)+,(a1)+
	frob
	lea	4(a0),a0
	endr
	mc68040
	extb.l	d0
	pflusha
	cinva	bc
	fmove.x	fp0,fp1
	frob
	nop
	mc68000
	extb.l	d1
	cinva	bc
	pflusha
	movec	vbr,d1
	frob
