_f:
    moveq #0,d0
.L1:
    tst.l d0
    bvs .L2
.L3:
    addq.l #1,d0
    bra .L1
.L2:
    rts
