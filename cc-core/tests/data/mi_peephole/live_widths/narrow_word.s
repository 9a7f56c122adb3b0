;; live_out 1
;; widths 2
_add_word:
    add.l d1,d0
    rts
_move_wide:
    move.w #200,d0
    rts
_move_small:
    move.w #-3,d0
    rts
