;; live_out 1
;; widths 3
_indirect:
    jmp (a0)
.indirect_l:
    tst.l d1
    beq .indirect_x
.indirect_m:
    subq.l #1,d1
    bra .indirect_l
.indirect_x:
    rts
