_f:
    lea -7(a5),a0
    move.b #1,(a0)
    move.b #2,1(a0)
    rts
