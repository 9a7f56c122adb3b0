_f:
    link a5,#-4
    lea 12(a0),a5
    move.l a3,a5
    move.l (a5),d0
    unlk a5
    rts
