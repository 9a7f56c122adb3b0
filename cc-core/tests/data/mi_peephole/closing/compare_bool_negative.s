;; live_out 1
;; widths 3
_f:
    moveq #-1,d0
    moveq #0,d1
    cmp.l d2,d0
    sne d1
    move.l d1,d0
    rts
