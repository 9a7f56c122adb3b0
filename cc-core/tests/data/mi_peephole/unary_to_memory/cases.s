_f:
    move.w 2(a0),d2
    neg.w d2
    move.w d2,2(a0)
    bvs .bb1
    move.w 2(a0),d2
    not.w d2
    move.w d2,2(a0)
    moveq #1,d2
    move.l (a1),d2
    neg.l d2
    move.l d2,(a1)
    rts
.bb1:
    rts
