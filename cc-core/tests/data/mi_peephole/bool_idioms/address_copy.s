_f:
    move.l d0,a0
    tst.l d0
    beq .bb4
    move.l (a0),d0
    rts
.bb4:
    moveq #1,d0
    rts
_g:
    move.l d0,a0
    tst.l d0
    beq .bb5
    move.l (a0),d0
    rts
.bb5:
    move.l a0,d0
    rts
_h:
    move.l d1,a1
    tst.l d0
    beq .bb6
    move.l (a1),d0
.bb6:
    rts
