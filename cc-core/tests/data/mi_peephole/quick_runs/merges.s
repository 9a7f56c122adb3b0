_f:
    addq.l #4,d0
    addq.l #4,d0
    rts
_g:
    addq.l #8,d0
    addq.l #4,d0
    rts
_h:
    addq.l #8,d0
    addq.l #4,d0
    addq.l #4,d0
    rts
_i:
    subq.l #3,d1
    subq.l #7,d1
    bne .L1
    rts
.L1:
    subq.l #3,d1
    subq.l #7,d1
    bcs .L2
    rts
.L2:
    addq.l #1,d0
    addq.l #1,d1
    addq.w #2,d0
    addq.w #2,d0
    rts
