_f:
    move.l _counter+4,d0
    move.l d0,_counter
    lea _x,a0
    add.l _y,d1
    tst.l _z
    cmpa.l _p,a1
    rts
