;; live_out 1
;; widths 3
_add_scratch:
    movem.l d2-d3,-(sp)
    move.l d0,d3
    move.l d1,d2
    add.l d2,d3
    add.l #100,d3
    moveq #0,d2
    move.l d3,d0
    movem.l (sp)+,d2-d3
    rts
_add_small_and_wide:
    movem.l d2-d3,-(sp)
    move.l d0,d3
    move.l d1,d2
    add.l d2,d3
    add.l #8,d3
    add.l #200,d3
    move.l d3,d0
    movem.l (sp)+,d2-d3
    rts
_subtract_d1:
    move.l (a0),d1
    move.l d1,(a1)
    sub.l #50,d0
    rts
_shrink_wrapped:
    tst.l d0
    beq .bb4
.Lprologue_1:
    movem.l d2-d3,-(sp)
    move.l d0,d3
    move.l d1,d2
    add.l d2,d3
    move.l d3,d0
    movem.l (sp)+,d2-d3
    rts
.bb4:
    add.l #100,d0
    rts
