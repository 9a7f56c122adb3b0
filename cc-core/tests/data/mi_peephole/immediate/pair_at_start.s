;; scratch 2
;; widths 3
seq d0
and.l #1,d0
rts
