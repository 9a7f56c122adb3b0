;; live_out 1
_f:
    link a5,#-24
    tst.l d0
    beq .bb1
    lea -20(a4),a4
    lea -20(a5),a2
    move.l d1,4(a2)
.bb1:
    move.l 4(a2),d0
    unlk a5
    rts
