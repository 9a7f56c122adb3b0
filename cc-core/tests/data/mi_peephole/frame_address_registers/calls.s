_f:
    link a5,#-24
    lea -20(a5),a0
    move.l d0,(a0)
    move.l 4(a0),d1
    jsr _g
    unlk a5
    rts
