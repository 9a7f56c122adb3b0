_f:
    lea -8(a5),a0
    addq.l #1,a0
    move.b #1,(a0)
    move.b #2,1(a0)
    rts
