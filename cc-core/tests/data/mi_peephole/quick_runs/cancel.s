_f:
    addq.l #2,d3
    subq.l #2,d3
    rts
_g:
    addq.l #2,d3
    subq.l #2,d3
    beq .L1
    rts
.L1:
    addq.l #5,d2
.L2:
    addq.l #3,d2
    rts
