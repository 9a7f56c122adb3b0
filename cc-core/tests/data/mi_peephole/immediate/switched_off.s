; options off
;; scratch 3
;; widths 3
_f:
    moveq #0,d1
    seq d0
    and.l #1,d0
    rts
