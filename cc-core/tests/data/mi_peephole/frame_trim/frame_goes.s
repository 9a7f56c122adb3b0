_f:
    link a5,#-8
    move.l d0,-4(a5)
    moveq #0,d0
    unlk a5
    rts
