;; live_out 1
_f:
    moveq #0,d4
    moveq #10,d2
.L1:
    tst.l d2
    beq .Lx
.bb4:
    bsr _g
    subq.l #1,d2
    bra .L1
.Lx:
    move.l d4,d0
    rts
