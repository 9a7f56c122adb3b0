;; scratch 1
;; widths 3
_f:
    cmp.l d2,d0
    seq d0
    and.l #1,d0
    rts
