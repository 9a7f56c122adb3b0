;; live_out 0
_byte:
    move.b #255,d2
    move.b d2,(a1)
    rts
