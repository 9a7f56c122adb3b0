_f:
    moveq #1,d3
    moveq #2,d3
    move.l d3,d4
    moveq #1,d5
    add.l d5,d4
    moveq #2,d5
    move.l d5,d6
    moveq #1,d7
.L1:
    moveq #2,d7
    move.l d7,d0
    rts
_g:
    moveq #0,d2
    move.l d1,d4
    movem.l (sp)+,d2-d3
    rts
_h:
    move.l d1,d3
    seq d4
    moveq #5,d3
    move.l d3,d0
    rts
_i:
    move.l d1,d3
    move.l d3,d3
    move.l d3,d0
    rts
