_f:
    moveq #18,d0
    move.b d0,-40000(a5)
    moveq #52,d0
    move.b d0,-39999(a5)
    rts
