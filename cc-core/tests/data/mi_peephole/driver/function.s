_f:
    move.l d0,d0
    move.l #3,d1
    add.l d1,d0
    bra .bb1
.bb1:
    move.l a0,a0
    rts
