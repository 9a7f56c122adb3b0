_f:
    move.l d1,a0
    move.l d2,d3
    cmpa.w #0,a0
    beq .L1
    move.l d1,a0
    addq.l #1,d1
    cmpa.w #0,a0
    beq .L1
    rts
.L1:
    move.l d1,a0
    bsr _g
    cmpa.l #0,a0
    beq .L2
    rts
.L2:
    move.l d4,a1
    addq.l #1,a1
    cmpa.w #0,a1
    rts
