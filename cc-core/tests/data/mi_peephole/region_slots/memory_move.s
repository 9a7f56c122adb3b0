;; slot 8
;; slot 12
_f:
    link a5,#0
    move.l 8(a5),a0
    move.l a0,12(a5)
    rts
