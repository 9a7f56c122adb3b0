_f:
    and.l #-2,d3
    and.l #3,d4
    or.l #1024,d5
    eor.l #-2147483648,d6
    and.w #-257,(a0)
    or.b #4,5(a1)
    or.w #16,d1
    move.l d3,d0
    rts
_g:
    and.l #256,d2
    bne .bb1
    moveq #0,d0
.bb1:
    rts
_h:
    or.l #2,(a0)
    beq .bb2
.bb2:
    rts
