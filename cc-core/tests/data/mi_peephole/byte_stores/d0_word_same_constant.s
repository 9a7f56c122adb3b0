_f:
    moveq #-1,d0
    move.b d0,-6(a5)
    move.b d0,-5(a5)
    rts
