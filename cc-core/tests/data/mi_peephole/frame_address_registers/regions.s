;; live_out 1
_f:
    link a5,#-24
    lea -20(a5),a3
    move.l 4(a3),d0
    move.l 8(a3),d1
    tst.l d0
    beq .bb2
    lea -12(a5),a3
    move.l d2,4(a3)
    move.l 8(a3),d1
.bb2:
    add.l d1,d0
    unlk a5
    rts
