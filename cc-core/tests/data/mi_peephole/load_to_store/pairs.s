_f:
    move.l 4(a0),d3
    move.l d3,8(a1)
    moveq #0,d3
    move.b (a0),d0
    ext.w d0
    move.b d0,(a1)
    move.l (a0)+,d0
    move.l d0,-(a0)
    move.l _x,d0
    move.l d0,_y
    move.l 4(a0),d0
    lea 8(a0),a0
    move.l d0,(a0)
    move.l 4(a0),d0
    lea 8(a2),a2
    move.l d0,(a2)
    move.l 4(a0),d0
    addx.l d1,d2
    move.l d0,(a1)
    moveq #0,d0
    rts
