_f:
    beq .bb4
    bra .bb4
    bne .bb5
    bne .bb6
.bb5:
    moveq #0,d0
    beq .bb7
    dbf d0,.bb7
.bb7:
    bt .bb6
.bb6:
    rts
