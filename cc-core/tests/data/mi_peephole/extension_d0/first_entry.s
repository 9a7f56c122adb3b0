    move.w d2,d0
    and.l #65535,d0
    move.l d0,d2
    moveq #0,d0
    rts
