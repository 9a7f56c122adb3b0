_f:
    move.w d0,d2
    move.w d1,d0
    move.w d2,d1
    and.l #65535,d0
    mulu.w d0,d1
    move.l d1,d0
    rts
