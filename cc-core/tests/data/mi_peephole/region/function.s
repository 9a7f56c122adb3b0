_f:
    move.l d0,d0
    beq .bb2
    bra .bb1
.bb1:
    cmpi.l #0,d1
    rts
.bb2:
    rts
