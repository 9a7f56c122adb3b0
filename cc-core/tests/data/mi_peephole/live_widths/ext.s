;; live_out 1
;; widths 1
_ext_word_byte_use:
    ext.w d0
    rts
_ext_before_beq:
    ext.w d0
    beq .bb2
    moveq #1,d0
.bb2:
    rts
_chain:
    ext.w d0
    ext.l d0
    rts
