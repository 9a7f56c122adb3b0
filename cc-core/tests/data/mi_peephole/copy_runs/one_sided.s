;; live_out 1
;; widths 3
_post:
    move.l (a0),(a1)+
    move.l 4(a0),(a1)+
    lea -8(a1),a1
    addq.l #8,a0
    addq.l #8,a1
    rts
_post_subq_first:
    move.l (a0),(a1)+
    move.l 4(a0),(a1)+
    subq.l #8,a1
    addq.l #8,a0
    addq.l #8,a1
    rts
_pre:
    move.w -2(a2),-(a3)
    move.w -4(a2),-(a3)
    adda.l #4,a3
    suba.l #4,a2
    suba.l #4,a3
    rts
_single:
    move.l (a0),(a1)+
    lea -4(a1),a1
    addq.l #4,a0
    addq.l #4,a1
    rts
