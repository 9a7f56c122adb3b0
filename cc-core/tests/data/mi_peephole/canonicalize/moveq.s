_f:
    move.l #-129,d0
    move.l #127,d0
    move.l #-128,d1
    move.l #128,d2
    move.w #5,d3
    rts
