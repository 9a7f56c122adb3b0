;; stack_calls
_f:
    lea _buf,a0
    move.l d0,-(sp)
    move.l a0,-(sp)
    jsr _g
    addq.l #8,sp
    lea 8(a1),a0
    move.l d0,-(sp)
    move.l a0,-(sp)
    jsr _g
    addq.l #8,sp
    rts
    lea 8(a1),a2
    move.l a2,-(sp)
    jsr _g
    addq.l #4,sp
    rts
    lea -12(a5),a3
    move.l d1,-(sp)
    move.l a3,-(sp)
    jsr _g
    addq.l #8,sp
    rts
    lea _x,a4
    move.l a4,-(sp)
    move.l (a4),d0
    rts
    lea _y,a0
.bb3:
    move.l a0,-(sp)
    jsr _g
    lea 4(a0),a0
    move.l a0,-(sp)
    bra .bb3
    lea.l _z,a2
    move.l a2,-(sp)
    rts
