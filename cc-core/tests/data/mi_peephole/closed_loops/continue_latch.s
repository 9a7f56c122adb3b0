;; live_out 1
_f:
    moveq #0,d2
    move.l #300,d3
.L1:
    tst.l d3
    beq .Lx
.bb4:
    move.l (a0)+,d1
    btst #0,d1
    bne .bb7
    add.l d1,d2
.bb7:
    subq.l #1,d3
    bra .L1
.Lx:
    move.l d2,d0
    rts
