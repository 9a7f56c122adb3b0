;; slot -4
;; slot -8
;; slot -12
_f:
    link a5,#-12
    move.w #5,d1
    move.l d1,-4(a5)
    move.w #128,d1
    move.l d1,-8(a5)
    move.l d0,-4(a5)
    move.l d0,-4(a5)
    move.l -4(a5),d0
    move.l -4(a5),d2
    move.l -8(a5),a0
    move.l -8(a5),a1
    move.l -8(a5),a1
    tst.l d2
    beq .bb1
    move.l d0,-12(a5)
.bb1:
    move.l -12(a5),d3
    jsr _g
    move.l -12(a5),d4
    moveq #7,d5
    moveq #7,d5
    add.l d5,d4
    move.l d4,-8(a5)
    move.w d4,-6(a5)
    move.l -8(a5),d6
    move.l d6,d0
    unlk a5
    rts
