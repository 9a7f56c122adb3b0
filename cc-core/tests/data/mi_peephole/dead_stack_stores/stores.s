_f:
    move.l d0,(a7)
    move.l d1,(a7)
    move.l d0,4(a7)
    move.w 6(a7),d2
    move.l d1,4(a7)
    move.l d0,8(a7)
    move.w d1,8(a7)
    move.l d0,12(a7)
    move.l d1,12(a7)
    move.l d0,(a7)
    move.l d1,-(a7)
    move.l d2,4(a7)
    addq.l #4,a7
    rts
