;; a frame address taken keeps every store
_f:
    link a5,#-8
    move.l d0,-4(a5)
    lea -8(a5),a0
    unlk a5
    rts
