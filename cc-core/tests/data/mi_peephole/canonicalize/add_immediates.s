_f:
    add.w #-3,d0
    add.l #5,d1
    sub.l #8,d2
    sub.b #-1,d3
    add.l #9,d4
    rts
