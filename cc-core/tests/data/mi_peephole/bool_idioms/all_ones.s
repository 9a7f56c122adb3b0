_f:
    and.w #65535,d2
    beq .bb1
    and.l #-1,d3
    moveq #0,d0
    rts
.bb1:
    and.b #255,d4
    add.l d4,d0
.bb2:
    and.w #255,d5
    rts
