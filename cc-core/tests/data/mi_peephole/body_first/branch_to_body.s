;; live_out 1
;; widths 3
_branch_to_body:
    tst.l d2
    bne .branch_to_body_m
.branch_to_body_l:
    tst.l d1
    beq .branch_to_body_x
.branch_to_body_m:
    subq.l #1,d1
    bra .branch_to_body_l
.branch_to_body_x:
    rts
