_f:
    tst.l d0
    beq .bb2
    moveq #1,d0
    rts
.bb2:
    moveq #1,d0
    rts
    lea .bb2(pc),a0 ; some text
