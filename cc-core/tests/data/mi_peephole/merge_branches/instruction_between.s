_f:
    beq .bb4
.bb3:
    move.l d0,d1
.bb4:
    rts
