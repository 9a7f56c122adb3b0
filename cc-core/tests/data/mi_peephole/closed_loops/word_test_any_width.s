;; live_out 1
_f:
    moveq #0,d2
    move.l d0,d3
.L1:
    tst.w d3
    beq .Lx
.bb4:
    add.l (a0)+,d2
    subq.w #1,d3
    bra .L1
.Lx:
    move.l d2,d0
    rts
