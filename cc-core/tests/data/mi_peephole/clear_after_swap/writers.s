_f:
    moveq #0,d0
    move.b (a0),d0
    lsr.w #4,d0
    swap d0
    clr.w d0
    rts
_g:
    moveq #0,d0
    add.w d1,d0
    swap d0
    clr.w d0
    rts
_h:
    moveq #0,d0
    bsr _x
    swap d0
    clr.w d0
    rts
_i:
    clr.l d2
    swap d2
.L1:
    clr.w d2
    rts
_j:
    clr.l d3
    move.b d4,d3
    asr.w #1,d3
    swap d3
    clr.w d3
    rts
_k:
    clr.w d3
    swap d3
    clr.w d3
    rts
