;; live_out 1
;; widths 3
_store_flags_dead:
    move.l d0,(a0)
    move.l d1,4(a0)
    move.l a2,8(a0)
    rts
_store_flags_read:
    move.l d0,(a0)
    move.l d1,4(a0)
    move.l a2,8(a0)
    beq .bb2
    moveq #1,d0
.bb2:
    rts
_descending:
    move.l d1,(a0)
    move.l d0,4(a0)
    rts
_words:
    move.w d0,2(a1)
    move.w d1,4(a1)
    rts
_base_in_list:
    move.l d0,(a0)
    move.l a0,4(a0)
    rts
_gap:
    move.l d0,(a0)
    move.l d1,8(a0)
    rts
