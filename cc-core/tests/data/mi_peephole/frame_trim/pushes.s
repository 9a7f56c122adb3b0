;; pushes left for unlk to drop keep the frame
_f:
    link a5,#-4
    move.l d0,-4(a5)
    move.l d1,-(sp)
    jsr _g
    unlk a5
    rts
