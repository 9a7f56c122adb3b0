;; live_out 1
_f:
    tst.l d2
    beq .bb3
.bb2:
    cmp.l (a0)+,d0
    beq .bb4
    addq.l #2,d1
    subq.l #1,d2
    bne .bb2
    bra .bb3
.bb4:
    move.l d1,d0
    rts
.bb3:
    moveq #-1,d0
    rts
_g:
    tst.w d2
    beq .bb13
.bb12:
    move.w (a0)+,d3
    cmp.w d3,d0
    bhi .bb14
    subq.w #1,d2
    bne .bb12
.bb13:
    moveq #0,d0
    rts
.bb14:
    moveq #1,d0
    rts
_h:
    tst.l d2
    beq .bb23
.bb22:
    bne .bb24
    cmp.l (a0)+,d0
    subq.l #1,d2
    bne .bb22
.bb23:
    rts
.bb24:
    moveq #1,d0
    rts
_k:
    tst.l d2
    beq .bb33
.bb32:
    btst #0,d0
    beq .bb34
    cmp.l (a0)+,d0
    subq.l #1,d2
    bne .bb32
.bb33:
    rts
.bb34:
    moveq #1,d0
    rts
