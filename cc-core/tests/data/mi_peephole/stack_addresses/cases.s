;; live_out 3
;; widths 771
_two_loads:
    movem.l d2-d2/a5-a5,-(sp)
    lea 8(a7),a0
    move.l (a0),d0
    move.l 4(a0),d1
    movem.l (sp)+,d2-d2/a5-a5
    rts
