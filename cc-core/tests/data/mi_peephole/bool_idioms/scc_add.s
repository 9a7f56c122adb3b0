_f:
    seq d0
    and.l #1,d0
    add.l d0,d1
    rts
_g:
    seq d0
    and.l #1,d0
    add.l d0,d1
    addx.l d2,d3
    rts
_h:
    seq d0
    and.l #1,d0
    add.l d0,d1
    add.l d0,d2
    rts
_k:
    sne d2
    and.l #1,d2
    add.l d2,d3
    move.l d3,d0
    add.l d4,d0
    rts
