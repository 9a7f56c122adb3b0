_f:
    subq.l #4,a0
    move.l d0,(a0)
    lea -2(a1),a1
    move.w (a1),d2
    subq.l #4,a0
    subq.l #4,a1
    move.l (a1),(a0)
    subq.l #2,a0
    move.l d0,(a0)
    subq.l #4,a0
    move.l (a0),(a0)
    subq.l #4,sp
    move.l d0,(sp)
    subq.l #1,a2
.bb1:
    move.b d0,(a2)
    suba.l #1,a3
    move.b (a3),d1
    subq.l #4,a4
    move.l 4(a4),(a4)
    rts
