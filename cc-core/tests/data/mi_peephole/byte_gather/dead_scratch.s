_f:
    moveq #0,d0
    move.b (a0),d0
    swap d0
    lsl.l #8,d0
    moveq #0,d1
    move.b 1(a0),d1
    swap d1
    or.l d1,d0
    moveq #0,d1
    move.b 2(a0),d1
    lsl.l #8,d1
    or.l d1,d0
    moveq #0,d1
    move.b 3(a0),d1
    or.l d1,d0
    rts
