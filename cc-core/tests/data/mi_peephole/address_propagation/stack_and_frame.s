;; a7 and the frame register are never taken
_f:
    link a5,#-8
    move.l a5,a0
    move.l (a0),d0
    move.l a7,a1
    move.l (a1),d1
    unlk a5
    rts
