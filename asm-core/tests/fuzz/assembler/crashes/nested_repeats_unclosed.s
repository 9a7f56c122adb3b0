; dialect v cas2.l asm
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	re irp x,1,2
pt	3
	rept	3
	rept	3
	rept	3
	rept	3
	rept	3
	reptrept	3
	reptrept	3
	reptrept	3
	reptrept	3
	rept	3
	rept	3
	 globl dc.ndr
	rept	count
	dc.*w	1
	endr
count	equ	2
	rept	0
	d¿ align 4
. rs.w 1
	$ff
	en xref dr
	irp	val,1,2, fail
3
	dc.b	\valä	endr
	irpc	ch,xyzfpcr	dc.b	'\ch'
	endr
