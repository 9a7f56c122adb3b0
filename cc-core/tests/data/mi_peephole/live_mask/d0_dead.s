;; live_out 0
; Nothing is live at the return: the byte load of d0 may set the whole
; register.
_f:
    move.b #255,d0
    move.b d0,(a1)
    rts
