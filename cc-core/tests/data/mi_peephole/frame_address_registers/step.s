_f:
    link a5,#-24
    lea -20(a5),a2
    move.l d0,(a2)
    addq.l #4,a2
    move.l d1,(a2)
    unlk a5
    rts
