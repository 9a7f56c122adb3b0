_f:
    bne .bb3
    bra .bb9
.bb3:
    moveq #1,d0
.bb9:
    rts
