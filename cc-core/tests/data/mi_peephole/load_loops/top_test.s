;; live_out 1
;; widths 3
_count_words:
    moveq #0,d2
.bb1:
    move.w (a1),d1
    tst.w d1
    beq .bb3
.bb2:
    addq.l #2,a1
    addq.l #1,d2
    bra .bb1
.bb3:
    move.l a1,d0
    rts
_x_branched_to:
    moveq #0,d2
.bb5:
    move.w (a1),d1
    tst.w d1
    beq .bb7
.bb6:
    addq.l #2,a1
    addq.l #1,d2
    tst.l d2
    bne .bb6
    bra .bb5
.bb7:
    move.l d2,d0
    rts
