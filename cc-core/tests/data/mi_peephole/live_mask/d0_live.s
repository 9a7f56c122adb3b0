;; live_out 1
; d0 is live at the return, as long: its upper bytes stay as they were.
_f:
    move.b #255,d0
    move.b d0,(a1)
    rts
