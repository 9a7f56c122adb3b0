_f:
    move.l d2,d3
    add.l d3,d4
    move.l d2,d3
    moveq #0,d1
    move.l d2,d3
    tst.l d0
    move.l d3,d2
    beq .bb1
    move.l a2,a0
    move.l (a0),d0
    move.l a2,a0
    move.l d0,d1
    move.l a2,a0
    rts
.bb1:
    move.l d2,d5
    jsr _g
    move.l d2,d5
    moveq #1,d0
    exg d2,d5
    move.l d2,d5
    moveq #2,d0
    rts
