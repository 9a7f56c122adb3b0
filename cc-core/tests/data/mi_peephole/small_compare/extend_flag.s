_f:
    cmpi.l #1,d0
    beq .L3
    addx.l d1,d2
.L3:
    rts
