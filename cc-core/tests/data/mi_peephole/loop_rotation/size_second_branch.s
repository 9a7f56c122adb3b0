; options size
_f:
    tst.l d1
    beq .L4
    moveq #0,d0
.L1:
    tst.l d0
    bne .L2
.L3:
    addq.l #3,d2
    subq.l #1,d0
    bra .L1
.L4:
    moveq #5,d0
    bra .L1
.L2:
    rts
