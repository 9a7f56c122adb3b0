; options dialect=devpac3
start	move.l	d0,d1
loop:	add.w	#1,(a0)+
	lea	8(a0),a1
	move.b	-(a7),4(a1,d0.w)
	movem.l	d0-d3/a0/a6,-(sp)
	jmp	(12,pc,d1.l*4)
	clr.w	$4000.w
	move.l	label.l,d0
	dc.l 4 * 2
	move.l	#1 *2,d0
x = 5
y	equ	x+3
	rts	trailing comment
nop
	move.l d0,d1
	END
	move.l	never,parsed
