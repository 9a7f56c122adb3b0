;; live_out 1
_f:
    link a5,#-24
    bra .bb2
.bb1:
    move.l 4(a2),d0
    unlk a5
    rts
.bb2:
    lea -20(a5),a2
    move.l d1,4(a2)
    bra .bb1
