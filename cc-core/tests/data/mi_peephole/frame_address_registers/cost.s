_f:
    link a5,#-24
    lea -8(a5),a0
    move.l d0,(a0)
    move.l d1,(a0)
    move.l d2,(a0)
    move.l d3,(a0)
    lea -16(a5),a1
    move.l d0,4(a1)
    move.l d1,8(a1)
    move.l d2,12(a1)
    unlk a5
    rts
