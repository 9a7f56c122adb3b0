_f:
    move.b (a0),d0
    and.l #255,d0
    tst.l d0
    move.b (a0),d1
    and.l #255,d1
    bmi .bb1
    move.b (a0),d2
    lea 4(a1),a1
    and.l #255,d2
    move.b (a0),d3
    lea 4(a0),a0
    and.l #255,d3
    move.w (a0,d4.w),d4
    and.l #65535,d4
    move.b (a0),d5
    and.l #65535,d5
    move.b (a0,a1.l),d6
    lea 2(a1),a1
    and.l #255,d6
    moveq #0,d0
.bb1:
    rts
