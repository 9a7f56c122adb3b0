;; live_out 1
;; widths 3
_clears:
    movem.l d2-d2/a5-a5,-(sp)
    lea (a7),a1
    clr.w (a1)
    lea 4(a7),a1
    clr.w (a1)
    movem.l (sp)+,d2-d2/a5-a5
    rts
