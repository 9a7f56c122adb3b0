;; live_out 1
;; widths 1
_byte:
    move.b #255,d0
    rts
