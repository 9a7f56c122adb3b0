;; live_out 0
_and_all_ones:
    and.l #255,d0
    move.b d0,(a1)
    rts
_and_narrowed:
    and.l #127,d0
    move.b d0,(a1)
    rts
_and_flags_read:
    and.l #127,d0
    beq .bb3
    move.b d0,(a1)
.bb3:
    rts
_returned_byte:
    and.l #127,d0
    rts
