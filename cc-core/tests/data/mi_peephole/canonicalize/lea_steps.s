_f:
    lea -2(a0),a0
    move.w d1,(a0)
    lea -2(a0),a0
    move.l d1,d2
    lea 8(sp),sp
    lea 9(a1),a1
    lea -8(a2),a2
    lea -4(sp),sp
    lea -1(a3),a3
    move.b d0,(a3)
    rts
