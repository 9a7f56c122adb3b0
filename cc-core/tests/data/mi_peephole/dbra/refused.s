;; a byte decrement, a body reading the counter, d1 across a call, 65537
_f:
    moveq #10,d2
.bb1:
    move.l d0,(a0)+
    subq.b #1,d2
    bne .bb1
    moveq #10,d2
.bb2:
    move.l d2,(a0)+
    subq.l #1,d2
    bne .bb2
    moveq #10,d1
.bb3:
    jsr _g
    subq.l #1,d1
    bne .bb3
    move.l #65537,d2
.bb4:
    move.l d0,(a0)+
    subq.l #1,d2
    bne .bb4
    moveq #10,d2
.bb5:
    move.l d0,(a0)+
    subq.l #1,d2
    bne .bb5
    move.l d2,d0
    rts
