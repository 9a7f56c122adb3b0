;; live_out 1
;; widths 3
_compare:
    cmp.l d1,d0
    bgt .bb2
    moveq #0,d0
    bra .bb3
.bb2:
    cmp.l d1,d0
    blt .bb3
    moveq #1,d0
.bb3:
    rts
_falls_in:
    cmp.l d1,d0
    bgt .bb5
    moveq #0,d0
.bb5:
    cmp.l d1,d0
    blt .bb6
    moveq #1,d0
.bb6:
    rts
_second_branch:
    cmp.l d1,d0
    bgt .bb8
    tst.l d2
    bne .bb8
    moveq #0,d0
    rts
.bb8:
    cmp.l d1,d0
    blt .bb9
    moveq #1,d0
.bb9:
    rts
_moveq_setter:
    moveq #5,d0
    beq .bb11
    rts
.bb11:
    tst.b d0
    bne .bb12
    moveq #1,d0
.bb12:
    rts
_word_setter_long_test:
    move.w d1,d0
    beq .bb14
    rts
.bb14:
    tst.l d0
    bne .bb15
    moveq #1,d0
.bb15:
    rts
_add_setter:
    add.l d1,d0
    beq .bb17
    rts
.bb17:
    tst.l d0
    blt .bb18
    moveq #1,d0
.bb18:
    rts
_post_increment_compare:
    cmp.l (a0)+,d0
    beq .bb20
    rts
.bb20:
    cmp.l (a0)+,d0
    rts
