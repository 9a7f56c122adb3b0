_f:
    moveq #1,d2
    tst.l d0
    beq .L1
    moveq #3,d2
.L1:
    move.l d2,d0
    rts
_g:
    moveq #1,d2
    bra .L2
    moveq #4,d2
.L2:
    move.l d2,d0
    rts
_h:
    moveq #1,d0
    moveq #2,d0
    rts
