;; a move of a data register into a float register converts the integer:
;; the load stays in the data register; a store of the register still folds
_f:
    move.l -16(a5),d1
    fmove.l d1,fp5
    move.w (a0),d0
    fmove.w d0,fp1
    move.l 4(a0),d0
    move.l d0,-8(a5)
    moveq #0,d0
    moveq #0,d1
    rts
