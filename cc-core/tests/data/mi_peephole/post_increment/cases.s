_f:
    move.l (a0),d0
    addq.l #4,a0
    move.l (a1),d1
    addq.l #2,a1
    move.l (a2),(a3)
    addq.l #4,a2
    addq.l #4,a3
    move.l (a4),a4
    addq.l #4,a4
    add.l (a0),d0
    lea 4(a0),a0
    move.b (a1),d2
    move.l a1,d3
    addq.l #1,a1
    move.w (sp),d4
    addq.l #2,sp
    rts
_g:
    tst.w (a0)
    bne .bb1
    addq.l #2,a0
.bb1:
    cmp.b (a1),d0
.bb2:
    addq.w #1,a1
    move.l (a2),d1
    addq.l #4,a2
    rts
_h:
    move.l (a0),d0
.bb3:
    addq.l #4,a0
    bra .bb3
