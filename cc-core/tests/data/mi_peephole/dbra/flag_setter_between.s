;; a copy between the decrement and bne sets the flags bne reads
_f:
    moveq #10,d2
.bb1:
    subq.l #1,d2
    move.l (a0)+,(a1)+
    bne .bb1
    rts
