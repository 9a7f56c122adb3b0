_other_base:
    movem.l d7-d7,-(a3)
    move.l d0,d7
    jsr _f
    add.l d7,d0
    movem.l (a3)+,d7-d7
    rts
