;; live_out 1
;; widths 1
_and_all_ones:
    and.l #255,d0
    rts
_and_narrowed:
    and.l #127,d0
    rts
_and_flags_read:
    and.l #127,d0
    beq .bb3
    moveq #1,d0
.bb3:
    rts
