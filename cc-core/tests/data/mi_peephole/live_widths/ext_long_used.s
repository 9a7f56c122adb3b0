;; live_out 1
;; widths 3
_ext_long_long_use:
    ext.l d3
    move.l d3,d0
    rts
