_f:
    link a5,#-8
    move.l d0,-4(a5)
    move.l d1,-4(a5)
    pea -8(a5)
    bsr _g
    addq.l #4,sp
    unlk a5
    rts
