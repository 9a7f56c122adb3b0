;; slot -4
;; a frame address taken keeps every slot access
_f:
    link a5,#-4
    lea -4(a5),a0
    move.l d0,-4(a5)
    move.l (a0),d1
    move.l d1,-4(a5)
    move.l d1,d0
    unlk a5
    rts
