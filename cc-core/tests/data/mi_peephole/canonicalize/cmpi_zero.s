_f:
    cmpi.l #0,d0
    cmpi.w #0,(a0)
    cmpi.b #0,d1
    cmpi.l #1,d2
    rts
