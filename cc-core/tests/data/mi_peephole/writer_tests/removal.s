_f:
    addq.w #2,d3
    tst.w d3
    bvs .bb1
.bb1:
    rts
_g:
    move.l (a0),d0
    tst.l d0
    bgt .bb2
.bb2:
    rts
_h:
    subq.l #1,d0
    tst.l d0
    bge .bb3
    moveq #0,d0
.bb3:
    rts
_k:
    move.l (a0),d0
    move.l d1,(a1)
    tst.l d0
    beq .bb4
    rts
.bb4:
    moveq #1,d0
    rts
_m:
    add.l d1,d0
    tst.l d0
    beq .bb5
    bcs .bb5
.bb5:
    rts
_n:
    subq.w #1,d2
    tst.l d2
    bne .bb6
.bb6:
    rts
_p:
    ext.w d2
    tst.b d2
    bne .bb7
    ext.l d3
    tst.b d3
    bne .bb7
.bb7:
    rts
_q:
    move.l d4,d5
    tst.l d4
    seq d0
    rts
