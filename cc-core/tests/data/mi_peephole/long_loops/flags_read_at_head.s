;; live_out 1
_f:
.bb2:
    bcs .bb3
    add.l (a1)+,d2
    subq.l #1,d0
    bcc .bb2
.bb3:
    move.l d2,d0
    rts
