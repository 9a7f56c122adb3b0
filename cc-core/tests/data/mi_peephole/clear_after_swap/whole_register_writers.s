_f:
    moveq #0,d0
    movem.l -8(a5),d0
    swap d0
    clr.w d0
    rts
_g:
    moveq #0,d0
    exg d0,d1
    swap d0
    clr.w d0
    rts
_h:
    moveq #0,d1
    exg d0,d1
    swap d1
    clr.w d1
    rts
_i:
    moveq #0,d0
    swap d0
    clr.w d0
    beq .L2
    rts
.L2:
    moveq #1,d0
    rts
