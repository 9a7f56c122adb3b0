;; a label keeps both; a call forgets only a0 and a1; exg forgets both registers
_f:
    lea _x,a2
    lea _y,a0
.bb1:
    lea _x,a2
    jsr _g
    lea _x,a2
    lea _y,a0
    exg a2,a3
    lea _x,a2
    lea _x,a3
    rts
