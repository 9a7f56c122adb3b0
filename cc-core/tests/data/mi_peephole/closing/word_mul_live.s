_f:
    move.w d0,d2
    move.w d1,d0
    move.w d2,d1
    muls.w d0,d1
    move.l d1,d0
    add.l d2,d0
    rts
