_f:
    move.l (a4),d0
    move.l d0,d0
    beq .bb1
    move.b d1,d1
    blt .bb1
    move.w d2,d2
    move.l d3,d4
    rts
.bb1:
    moveq #1,d0
    rts
