_f:
    cmpi.l #1,d0
    beq .L3
    cmpi.l #9,d1
    beq .L3
    cmpi.l #2,d2
    bhi .L3
    cmpi.l #3,d3
    bne .L4
    moveq #0,d0
    rts
.L3:
    moveq #1,d0
    rts
.L4:
    move.l d3,d0
    rts
_g:
    cmpi.l #4,d1
    blt .L9
    moveq #0,d0
    rts
_h:
    cmpi.l #8,d0
    bge .L5
.L5:
    rts
