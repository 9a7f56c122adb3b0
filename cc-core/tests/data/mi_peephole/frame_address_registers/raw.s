_f:
    link a5,#-24
    lea -20(a5),a2
    move.l d0,4(a2)
    raw_line_here 8(a2),(a2)
    unlk a5
    rts
