_f:
    move.w #0,4(a6)
    move.l #0,(a0)+
    move.b #0,-(a1)
    move.l #0,_g
    move.l #0,d0
    move.l #0,a0
.bb1:
    move.w #0,(a0,d1.l)
    lea _tab,a1
    lea 6(a1),a1
    lea _tab,a2
.bb2:
    lea 6(a2),a2
    lea _tab,a3
    lea 6(a3),a4
    lea _tab,a0
    lea 4(a0),a0
    lea 8(a0),a0
    lea _tab+2147483647,a5
    lea 1(a5),a5
    rts
