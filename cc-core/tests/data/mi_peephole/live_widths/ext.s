;; live_out 0
_ext_word_byte_use:
    ext.w d0
    move.b d0,(a1)
    rts
_ext_before_beq:
    ext.w d0
    beq .bb2
    move.b d0,(a1)
.bb2:
    rts
_chain:
    ext.w d0
    ext.l d0
    move.b d0,(a1)
    rts
