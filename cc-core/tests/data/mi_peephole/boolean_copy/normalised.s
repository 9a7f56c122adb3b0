_f:
    and.l #1,d0
    tst.l d0
    sne d1
    and.l #1,d1
    rts
_g:
    and.l #1,d0
    tst.l d0
    seq d1
    and.l #1,d1
    rts
_h:
    and.l #1,d0
    seq d0
    and.l #1,d0
    rts
_i:
    and.l #1,d0
    tst.l d2
    sne d1
    and.l #1,d1
    rts
_j:
    and.l #1,d0
.L3:
    sne d1
    and.l #1,d1
    rts
_k:
    and.l #1,d0
.L4:
    sne d1
    and.l #1,d1
    bra .L4
