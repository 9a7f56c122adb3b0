;; live_out 1
_f:
    move.l d0,d1
    and.l d2,d1
    move.l d1,d0
    beq .bb2
    moveq #1,d0
.bb2:
    moveq #0,d1
    rts
