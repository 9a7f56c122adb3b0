;; live_out 1
;; widths 3
_post:
    move.l (a0)+,(a1)+
    move.l (a0)+,(a1)+
    lea -8(a0),a0
    lea -8(a1),a1
    lea 8(a0),a0
    lea 8(a1),a1
    rts
_single:
    move.l (a0)+,(a1)+
    lea -4(a0),a0
    lea -4(a1),a1
    lea 4(a0),a0
    lea 4(a1),a1
    rts
_wrong_order:
    move.l (a0)+,(a1)+
    move.l (a0)+,(a1)+
    lea -8(a1),a1
    lea -8(a0),a0
    lea 8(a0),a0
    lea 8(a1),a1
    rts
_pre_mixed:
    move.w -(a2),-(a3)
    move.b -(a2),-(a3)
    adda.l #3,a2
    addq.l #3,a3
    suba.l #3,a2
    lea -3(a3),a3
    rts
_same_register:
    move.l (a0)+,(a0)+
    move.l (a0)+,(a0)+
    lea -8(a0),a0
    lea -8(a0),a0
    lea 8(a0),a0
    lea 8(a0),a0
    rts
_stack:
    move.l (a7)+,(a1)+
    move.l (a7)+,(a1)+
    lea -8(a7),a7
    lea -8(a1),a1
    lea 8(a7),a7
    lea 8(a1),a1
    rts
