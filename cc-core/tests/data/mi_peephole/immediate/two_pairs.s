;; scratch 3
;; widths 3
_f:
    moveq #0,d1
    cmp.l d3,d2
    seq d2
    and.l #1,d2
    cmp.l d4,d3
    sne d3
    and.l #1,d3
    add.l d3,d2
    move.l d2,d0
    rts
