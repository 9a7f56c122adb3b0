; options size
;; live_out 1
_f:
    movem.l d2-d2,-(sp)
    move.l 8(a7),a1
    move.l 12(a7),d1
    moveq #0,d2
.bb1:
    move.l d1,d0
    subq.l #1,d0
    tst.l d1
    beq .bb3
.bb2:
    add.l (a1)+,d2
    move.l d0,d1
    subq.l #1,d0
    tst.l d1
    bne .bb2
.bb3:
    move.l d2,d0
    movem.l (sp)+,d2-d2
    rts
