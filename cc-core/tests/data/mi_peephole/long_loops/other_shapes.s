;; live_out 1
_f:
    subq.l #1,d0
    bcc .bb3
.bb2:
    add.l (a1)+,d2
    subq.w #1,d0
    bcc .bb2
.bb4:
    add.l (a1)+,d2
    subq.l #2,d0
    bcc .bb4
.bb5:
    add.l (a1)+,d2
    subq.l #1,d0
    bcs .bb5
.bb3:
    move.l d2,d0
    rts
