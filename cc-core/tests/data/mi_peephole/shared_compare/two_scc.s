_f:
    tst.l d0
    sne d1
    and.l #1,d1
    tst.l d0
    seq d2
    rts
_g:
    cmp.l d3,d0
    slt d1
    and.l #1,d1
    cmp.l d3,d0
    sgt d2
    rts
_h:
    cmp.l d3,d0
    slt d3
    and.l #1,d3
    cmp.l d3,d0
    sgt d2
    rts
_i:
    tst.l d0
    sne d1
    and.l #1,d1
    tst.l d0
    seq d2
    beq .L1
.L1:
    rts
