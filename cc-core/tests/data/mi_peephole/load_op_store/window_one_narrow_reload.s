_g:
    move.b 4(a0),d3
    add.b d1,d3
    move.b d3,4(a0)
    moveq #0,d3
    move.w (a1),d3
    and.w d1,d3
    move.w d3,(a1)
    moveq #0,d3
    rts
