;; live_out 1
;; widths 3
_equal:
    moveq #0,d0
    cmp.l d1,d2
    bne .bb3
    moveq #1,d0
.bb3:
    rts
_clear_word:
    clr.w d0
    cmp.l d1,d2
    bne .bb5
    moveq #1,d0
.bb5:
    rts
_call_between:
    moveq #0,d0
    jsr _g
    cmp.l d1,d2
    bne .bb7
    moveq #1,d0
.bb7:
    rts
_write_between:
    moveq #0,d0
    move.w d3,d0
    cmp.l d1,d2
    bne .bb9
    moveq #1,d0
.bb9:
    rts
_other_label:
    moveq #0,d0
    cmp.l d1,d2
    bne .bb11
    moveq #1,d0
.bb12:
    rts
.bb11:
    rts
_flags_read_after:
    moveq #0,d0
    cmp.l d1,d2
    bne .bb14
    moveq #1,d0
.bb14:
    beq .bb15
    rts
.bb15:
    moveq #2,d0
    rts
