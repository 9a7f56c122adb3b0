_f:
    add.l d0,d0
    subx.l d0,d0
    and.l #1,d0
    rts
_g:
    add.l d0,d0
    subx.l d0,d0
    and.l #1,d0
    addx.l d1,d2
    rts
_h:
    add.l d0,d0
    subx.l d0,d0
    and.l #1,d0
    move.l d0,d1
    bcs .bb1
    rts
.bb1:
    rts
