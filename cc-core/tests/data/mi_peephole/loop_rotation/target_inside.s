_f:
.L1:
    cmp.l d1,d0
    beq .L5
.L3:
    addq.l #1,d0
    bra .L6
.L5:
    subq.l #1,d1
.L6:
    bra .L1
    rts
