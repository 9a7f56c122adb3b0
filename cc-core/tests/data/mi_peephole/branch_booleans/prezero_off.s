;; live_out 1
;; widths 3
_sne:
    cmp.l d1,d2
    sne d0
    and.l #1,d0
    rts
