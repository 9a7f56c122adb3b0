_f:
    addq.l #4,d0
    addq.l #4,d0
    tst.l d0
    addx.l d1,d2
    rts
