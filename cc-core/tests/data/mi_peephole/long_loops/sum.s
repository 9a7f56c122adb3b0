;; live_out 1
_f:
    moveq #0,d2
    move.l d1,d0
    subq.l #1,d0
    bcs .bb3
.bb2:
    add.l (a1)+,d2
    subq.l #1,d0
    bcc .bb2
.bb3:
    move.l d2,d0
    rts
