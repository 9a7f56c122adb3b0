_f:
    cmp.l d1,d0
    bhi .L3
.L5:
    cmp.l d1,d0
    beq .L4
    cmp.l d1,d0
    bhi .L3
.L6:
    cmp.l d1,d0
    beq .L4
    bra .L5
.L3:
.L4:
    rts
_g:
    cmp.l d1,d0
    bhi .L3
.L7:
    cmp.l d1,d0
    beq .L4
    rts
