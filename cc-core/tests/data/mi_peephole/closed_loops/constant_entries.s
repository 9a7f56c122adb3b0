;; live_out 1
_one:
    moveq #0,d2
    moveq #1,d3
.L1:
    tst.l d3
    beq .Lx
    add.l (a0)+,d2
    subq.l #1,d3
    bra .L1
.Lx:
    move.l d2,d0
    rts
_none:
    moveq #0,d2
    moveq #0,d3
.L11:
    tst.l d3
    beq .Lx1
    add.l (a0)+,d2
    subq.l #1,d3
    bra .L11
.Lx1:
    move.l d2,d0
    rts
