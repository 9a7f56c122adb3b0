;; a large stack adjustment keeps the frame
_g:
    link a5,#0
    sub.l #40000,sp
    move.l d0,-4(a5)
    add.l #40000,sp
    unlk a5
    rts
