_f:
    link a5,#-16
    move.l d0,-4(a5)
    move.l d1,-4(a5)
    move.l d0,-8(a5)
    move.w d1,-8(a5)
    move.l d0,-12(a5)
    move.w -10(a5),d2
    move.l d1,-12(a5)
    move.l d0,-16(a5)
    add.l -16(a5),d3
    move.l d1,-16(a5)
    move.w d0,-2(a5)
    clr.w -2(a5)
    move.w d1,-2(a5)
    move.l d0,8(a5)
    move.l d1,8(a5)
    move.l d2,-4(a5)
.L1:
    move.l d3,-4(a5)
    move.l d2,-8(a5)
    bsr _g
    move.l d3,-8(a5)
    move.l d2,-12(a5)
    addq.l #1,-12(a5)
    move.l d3,-12(a5)
    unlk a5
    rts
