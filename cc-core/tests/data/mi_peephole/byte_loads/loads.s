_f:
    move.b (a0),d1
    moveq #0,d2
    move.b d1,d2
    move.b (a2,d2.w),d1
    moveq #0,d2
    move.b d1,d2
    move.b 1(a0),d3
    moveq #0,d4
    move.b d3,d4
    add.l d3,d4
    move.l d4,d0
    move.l d2,d1
    rts
