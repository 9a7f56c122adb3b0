;; a copy of a5 keeps every store
_f:
    link a5,#-8
    move.l d0,-4(a5)
    move.l a5,a0
    move.l -4(a0),d0
    unlk a5
    rts
