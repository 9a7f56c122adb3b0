; options prezero
;; live_out 1
;; widths 3
_sne:
    cmp.l d1,d2
    sne d0
    and.l #1,d0
    rts
_sne_flags_read:
    cmp.l d1,d2
    sne d0
    and.l #1,d0
    beq .bb2
    moveq #5,d0
.bb2:
    rts
_compare_reads_d0:
    tst.l d0
    sne d0
    and.l #1,d0
    rts
_address_move:
    move.l d1,a0
    sne d0
    and.l #1,d0
    rts
