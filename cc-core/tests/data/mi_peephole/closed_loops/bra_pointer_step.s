;; live_out 1
_f:
    moveq #0,d2
    move.l #200,d3
.L1:
    tst.l d3
    beq .Lx
.bb4:
    add.l (a0),d2
    subq.l #1,d3
    addq.l #4,a0
    bra .L1
.Lx:
    move.l d2,d0
    rts
