_f:
    add.l #-3,d0
    addx.l d1,d2
    rts
