;; live_out 1
_f:
    tst.l d1
    beq .bb3
.bb2:
    add.l (a0)+,d2
    subq.l #1,d1
    bne .bb2
.bb3:
    move.l d2,d0
    rts
_g:
    tst.l d1
    ble .bb13
.bb12:
    move.b d0,(a0)+
    subq.l #1,d1
    tst.l d1
    bgt .bb12
.bb13:
    rts
_h:
    tst.w d3
    beq .bb23
.bb22:
    move.w (a1),(a0)
    subq.w #1,d3
    addq.l #2,a0
    lea 4(a1),a1
    tst.w d3
    bne .bb22
.bb23:
    rts
_k:
    tst.l d1
    ble .bb33
.bb32:
    move.l (a1)+,(a0)+
    subq.l #1,d1
    bhi .bb32
.bb33:
    rts
