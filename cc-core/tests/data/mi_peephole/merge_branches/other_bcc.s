_f:
    beq .bb4
    bne .bb4
.bb4:
    rts
