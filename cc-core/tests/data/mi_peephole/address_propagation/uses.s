_f:
    move.l a2,a0
    move.l (a0),d0
    move.l 4(a0),d1
    lea 8(a5),a0
    move.l (a0),d2
    rts
_g:
    move.l a2,a0
    move.l (a0)+,d0
    lea 8(a5),a0
    rts
_h:
    move.l a2,a0
    move.l (a0),d0
    addq.l #4,a2
    move.l (a0),d1
    rts
_i:
    move.l a3,a1
    move.l 2(a1),d0
    rts
_j:
    move.l a3,a1
    move.l (a1),d0
    jsr (a1)
    rts
