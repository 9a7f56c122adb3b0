; The high 64 bits of the unsigned 128-bit product d2:d3 * d0:d1, in
; d0:d1 (division by constants). Changes d0 and d1 only.
; With a = ah:al and b = bh:bl, the product is
;   ah*bh << 64 + (ah*bl + al*bh) << 32 + al*bl,
; and the high half gathers ah*bh, the high words of the cross products
; and the carries out of the middle word.
	xdef	___umulhi64
	xdef	__umulhi64
	section	text
___umulhi64:
__umulhi64:
	movem.l	d2-d7/a0-a1,-(sp)
	move.l	d0,a0		; bh
	move.l	d1,a1		; bl
; middle word and its carries: hi(al*bl) + lo(ah*bl) + lo(al*bh)
	move.l	d3,d4
	move.l	d1,d5
	bsr.s	.mul		; al*bl: d4:d5
	move.l	d4,d0		; hi(al*bl): the middle word so far
	moveq	#0,d1		; carries into the high half's low word
	move.l	d2,d4
	move.l	a1,d5
	bsr.s	.mul		; ah*bl
	add.l	d5,d0
	moveq	#0,d7
	addx.l	d7,d4
	move.l	d4,a1		; hi(ah*bl) + carry (a1 is spent)
	move.l	d3,d4
	move.l	a0,d5
	bsr.s	.mul		; al*bh
	add.l	d5,d0
	moveq	#0,d7
	addx.l	d7,d4		; hi(al*bh) + carry
	move.l	d2,d3		; ah
	move.l	d4,d2		; keep it
	move.l	d3,d4
	move.l	a0,d5
	bsr.s	.mul		; ah*bh: d4:d5
	move.l	a1,d1
	moveq	#0,d7
	add.l	d2,d5
	addx.l	d7,d4
	add.l	d1,d5
	addx.l	d7,d4
	move.l	d4,d0
	move.l	d5,d1
	movem.l	(sp)+,d2-d7/a0-a1
	rts
; d4:d5 = d4 * d5 (32 by 32 to 64 bits, unsigned); changes d6 and d7.
.mul:
	move.l	d4,d6
	swap	d6
	mulu.w	d5,d6		; xh * yl
	move.l	d5,d7
	swap	d7
	mulu.w	d4,d7		; xl * yh
	add.l	d7,d6		; the middle sum, its carry worth 2^48
	subx.l	d7,d7		; -1 when it carried
	and.l	#$10000,d7
	move.l	d6,-(sp)
	move.w	d4,d6
	mulu.w	d5,d6		; xl * yl
	swap	d4
	swap	d5
	mulu.w	d5,d4		; xh * yh
	add.l	d7,d4
	move.l	(sp)+,d7	; the middle sum
	move.l	d6,d5
	move.l	d7,d6
	swap	d6
	clr.w	d6		; middle << 16, low part
	clr.w	d7
	swap	d7		; middle >> 16
	add.l	d6,d5
	addx.l	d7,d4
	rts
