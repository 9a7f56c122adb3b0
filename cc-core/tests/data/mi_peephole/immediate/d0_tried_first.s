;; scratch 3
;; widths 3
_f:
    cmp.l d2,d0
    seq d2
    and.l #1,d2
    move.l d2,d0
    rts
