_f:
    link a5,#-24
    lea -20(a5),a2
    move.l d0,(a2)
    move.l 4(a2),d1
    unlk a5
    rts
    lea.l -8(a5),a3
    move.l 4(a3),d2
    rts
