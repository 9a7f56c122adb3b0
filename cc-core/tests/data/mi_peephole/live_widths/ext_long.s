;; live_out 1
;; widths 2
_ext_long_word_use:
    ext.l d3
    move.w d3,d0
    rts
