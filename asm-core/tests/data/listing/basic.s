; options cpus=0
; Entries before the first label count as top level.
	moveq	#0,d0
start:
	move.l   d0,d1     ;   copy   it
	lsl.w	#2,d1
	add.w	d1,d0
	dc.b	"a  b",0
	even
	jsr	external_routine
	move.l	#$12345678,$00ff8240
.loop:	dbra	d0,.loop
a_long_function_name:
	rts
	section	data
table:	dc.l	1,2
	section	bss
buffer:	ds.b	16
