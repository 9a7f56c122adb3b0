_f:
    lea 4(a0,d1.w),a1
    move.l (a1),d0
    lea 100(a0,d1.l),a1
    move.l 40(a1),d0
    move.l a0,a1
    adda.l d1,a1
    move.w d0,2(a1)
    lea 8(a2),a1
    adda.l d2,a1
    move.b (a1),d3
    lea 4(a0,d1.w),a1
.L1:
    move.l (a1),d0
    lea 2(a0,d1.w),a3
    move.l (a3),d0
    move.l a3,d0
    move.l a0,a1
    adda.l d1,a1
    move.l a1,a2
    move.l d0,(a2)
    rts
