;; live_out 1
_f:
    move.l 16(a7),d2
    moveq #0,d1
.bb1:
    cmp.l d2,d1
    bge .bb3
.bb2:
    move.l (a1)+,(a0)+
    addq.l #1,d1
    cmp.l d2,d1
    blt .bb2
.bb3:
    rts
_g:
    moveq #0,d3
    cmp.l d4,d3
    bcc .bb13
.bb12:
    add.w (a0)+,d0
    addq.l #1,d3
    cmp.l d4,d3
    bcs .bb12
.bb13:
    rts
_h:
    moveq #0,d3
    cmp.w d4,d3
    beq .bb23
.bb22:
    clr.w (a0)+
    addq.w #1,d3
    cmp.w d4,d3
    bne .bb22
.bb23:
    rts
