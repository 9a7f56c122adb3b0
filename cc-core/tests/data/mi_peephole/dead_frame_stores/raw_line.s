_f:
    link a5,#-8
    move.l d0,-4(a5)
    movea.l -4(a5),a0
    move.l d1,-4(a5)
    unlk a5
    rts
