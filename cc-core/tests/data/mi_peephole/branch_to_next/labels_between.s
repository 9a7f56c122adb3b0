_f:
    bra .bb1
.bb2:
.bb1:
    moveq #0,d0
    bra .bb3
    nop
.bb3:
    bra .bb4
    moveq #1,d0
.bb4:
    rts
