_f:
    move.l d1,a0
    exg d1,d2
    cmpa.w #0,a0
    beq .L1
    move.l d2,a0
    movem.l (sp)+,d2
    cmpa.w #0,a0
    beq .L1
    move.l d3,a1
    divsl.l d2,d4:d3
    cmpa.w #0,a1
.L1:
    rts
