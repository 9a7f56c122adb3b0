;; live_out 1
;; widths 3
_and_long:
    move.l 8(a6),d0
    and.l #15,d0
    rts
_and_word:
    move.w (a0),d0
    and.w #15,d0
    rts
_add_word_dead_upper:
    move.w (a0),d1
    add.w #20,d1
    move.w d1,(a1)
    rts
_add_word_live_upper:
    move.w (a0),d0
    add.w #20,d0
    rts
_add_quick:
    move.w (a0),d0
    add.w #3,d0
    move.w d0,(a1)
    rts
_add_register_source:
    move.l d1,d0
    add.l #20,d0
    rts
