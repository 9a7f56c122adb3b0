_f:
    moveq #1,d0
    move.b d0,-8(a5)
    moveq #0,d0
    move.b d0,-7(a5)
    seq d1
    rts
