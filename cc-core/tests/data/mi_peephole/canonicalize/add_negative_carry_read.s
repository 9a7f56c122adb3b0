_f:
    add.w #-3,d0
    bcs .bb1
    sub.l #-2,d1
    beq .bb1
    rts
.bb1:
    rts
