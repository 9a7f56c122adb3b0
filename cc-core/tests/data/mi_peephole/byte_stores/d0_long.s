_f:
    moveq #1,d0
    move.b d0,-4(a5)
    moveq #2,d0
    move.b d0,-3(a5)
    moveq #3,d0
    move.b d0,-2(a5)
    moveq #4,d0
    move.b d0,-1(a5)
    rts
