;; live_out 1
_f:
    moveq #0,d2
    move.l #300,d1
.L1:
    tst.l d1
    beq .Lx
.bb4:
    bsr _g
    subq.l #1,d1
    bra .L1
.Lx:
    move.l d2,d0
    rts
