; options level=1
_f:
.L1:
    move.l (a0),d0
    tst.l d0
    beq .L2
.L3:
    addq.l #4,a0
    bra .L1
.L2:
    rts
