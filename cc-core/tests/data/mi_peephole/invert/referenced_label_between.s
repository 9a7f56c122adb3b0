_f:
    bne .bb3
.bb5:
    bra .bb9
.bb3:
    moveq #1,d0
    bhi .bb5
.bb9:
    rts
