; options size
_f:
    moveq #0,d2
.L1:
    cmp.l d1,d0
    bge .L2
.L3:
    add.l d0,d2
    addq.l #1,d0
    bra .L1
.L2:
    move.l d2,d0
    rts
