;; live_out 1
_f:
.bb2:
    add.w (a1)+,d2
    subq.w #1,d0
    bcc .bb2
.bb3:
    add.w (a1)+,d2
    subq.w #1,d1
    bcc .bb3
    bcs .bb4
    moveq #0,d2
.bb4:
    move.l d2,d0
    rts
