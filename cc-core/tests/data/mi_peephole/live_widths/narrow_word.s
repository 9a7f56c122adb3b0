;; live_out 0
_add_word:
    add.l d1,d0
    move.w d0,(a1)
    rts
_move_wide:
    move.w #200,d0
    move.w d0,(a1)
    rts
_move_small:
    move.w #-3,d0
    move.w d0,(a1)
    rts
