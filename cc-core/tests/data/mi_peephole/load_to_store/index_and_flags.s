;; a load indexed by its own register; a store whose flags a branch reads
_f:
    move.l (a0,d0.l),d0
    move.l d0,(a1)
    moveq #0,d0
    move.w (a2),d0
    move.w d0,(a3)
    beq .bb1
    moveq #0,d0
.bb1:
    moveq #1,d0
    rts
