_f:
    subq.l #1,d0
    move.l a1,a2
    tst.l d0
    bne .bb1
    moveq #0,d1
.bb1:
    moveq #0,d0
    rts
_g:
    subq.l #1,d0
    move.l (a1,d0.l),d2
    tst.l d0
    bne .bb2
.bb2:
    rts
_h:
    subq.l #1,d0
    move.l a1,a2
    move.l a1,a3
    move.l a1,a4
    move.l a1,a5
    move.l a1,a6
    move.l d2,d3
    move.l d2,d4
    move.l d2,d5
    tst.l d0
    bne .bb3
.bb3:
    rts
_k:
    subq.l #1,d0
.bb9:
    move.l a1,a2
    tst.l d0
    bne .bb4
.bb4:
    rts
_m:
    subq.l #1,d0
    add.l d2,d3
    tst.l d0
    bne .bb5
    addx.l d4,d5
.bb5:
    rts
