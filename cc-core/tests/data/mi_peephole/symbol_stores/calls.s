_f:
    lea _buf,a0
    move.l a0,_ptr
    jsr _g
    lea _buf,a0
    move.l a0,_ptr
    move.l d0,d1
    rts
