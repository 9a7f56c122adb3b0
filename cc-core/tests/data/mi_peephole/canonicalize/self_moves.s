_f:
    move.l d3,d3
    move.l a2,a2
    move.l a3,a3
    move.w a1,a1
    move.w d4,d4
    rts
