_f:
    move.w d1,d0
    neg.w d0
    move.w d0,(a2)
    moveq #0,d0
    moveq #0,d1
    move.w d3,d2
    not.w d2
    move.w d2,(a1,d3.w)
    moveq #0,d2
    moveq #0,d3
    move.l d5,d4
    neg.l d4
    move.l d4,(a0)
    tst.l d5
    rts
