_f:
    moveq #1,d0
    move.b d0,-8(a5)
.bb2:
    move.b d0,-7(a5)
    moveq #2,d0
    move.b d0,-6(a5)
    move.b d0,-5(a5)
    rts
