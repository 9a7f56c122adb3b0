_f:
    lea _buf,a0
    move.l a0,_ptr
    lea _buf+16,a1
    move.l a1,8(a2)
    lea _buf-4,a1
    move.l d0,(a2)
    move.l a1,-(sp)
    rts
    lea _buf,a0
    move.l a0,(a0)
    rts
    lea _buf,a0
    move.l a0,d0
    rts
    lea _t,a3
    move.l a3,(a4)
    move.l (a3),d1
    rts
    lea _u,a3
.bb2:
    move.l a3,(a4)
    rts
    lea _v,a7
    move.l a7,(a4)
    rts
    lea _w,a2
    jsr _g
    move.l a2,(a4)
    rts
    lea.l _z,a1
    move.l a1,(a4)
    rts
