_f:
    move.b d1,d0
    ext.w d0
    ext.l d0
    move.l d1,d0
    move.b d1,d0
    ext.w d0
    ext.l d0
    move.l d0,d1
    move.l d1,d2
    moveq #0,d0
    rts
_g:
    move.b d1,d0
    ext.w d0
    ext.l d0
    move.l d0,d1
    rts
_h:
    move.l d3,d4
    move.w d2,d0
    and.l #65535,d0
    move.l d0,d2
    move.w d2,d0
    ext.l d0
    move.l d0,d2
    move.w d0,d0
    ext.l d0
    rts
