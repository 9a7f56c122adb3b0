_f:
    link a5,#-12
    move.l d0,-4(a5)
    move.l d1,-8(a5)
    move.w d2,-12(a5)
    move.l d3,8(a5)
    tst.w -6(a5)
    add.w -12(a5),d0
    unlk a5
    rts
