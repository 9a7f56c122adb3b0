;; register 0
;; symbol _tab
    add.l 4(a0),d1
    move.l (a0),(a0)
    move.l 4(a0),a0
    move.l d0,(a0)
    move.l -4(a0),d2
    clr.w 2(a0)
    tst.b (a0)
    cmpi.l #5,(a0)
    cmp.l (a0),d3
    move.w #7,6(a0)
    move.l a1,8(a0)
    move.l (a0),(a1)
    move.l (a1),d0
    move.l (a0)+,d0
    lea 4(a0),a1
    neg.l (a0)
    move.l 0(a0,d0.l),d1
