_f:
    move.l (a0),d2
    or.l #16,d2
    move.l d2,(a0)
    rts
_g:
    move.b 3(a1),d2
    and.b #-9,d2
    move.b d2,3(a1)
    rts
_h:
    move.w _x,d2
    eor.w #512,d2
    move.w d2,_x
    rts
_k:
    move.l (a0),d1
    or.l #16,d1
    move.l d1,(a0)
    move.l d1,d0
    rts
_m:
    move.l (a0),d2
    or.w #65536,d2
    move.l d2,(a0)
    rts
_n:
    move.l (a0),d2
    and.w #-2,d2
    move.l d2,(a0)
    rts
_p:
    move.l (a0),d2
    or.l #16,d2
    move.l d2,(a0)
    beq .bb1
.bb1:
    rts
_q:
    move.w 32766(a0),d2
    or.w #1,d2
    move.w d2,32766(a0)
    rts
