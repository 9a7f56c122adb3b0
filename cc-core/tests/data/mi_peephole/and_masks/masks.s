_f:
    and.w #65295,d0
    and.w #243,d0
    and.w #1,d0
    and.w #3,d1
    and.l #3,d1
    and.l #3,d2
    and.l #3,d3
    rts
