;; live_out 1
_f:
    move.l d2,d0
    add.l d1,d0
    move.l d0,d2
    moveq #0,d0
    move.l d2,d0
    and.l d1,d0
    move.l d0,d2
    beq .bb1
    move.l d2,d0
    add.l d0,d0
    move.l d0,d2
    move.w d2,d0
    lsl.w #2,d0
    move.l d0,d2
.bb1:
    move.l d4,d3
    sub.l d1,d3
    move.l d3,d4
    beq .bb2
    moveq #0,d0
.bb2:
    move.l d2,d3
    or.l d1,d3
    move.l d3,d2
    rts
