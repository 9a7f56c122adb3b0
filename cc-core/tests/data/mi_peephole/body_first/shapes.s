;; live_out 1
;; widths 3
_after_rts:
    rts
.after_rts_l:
    tst.l d1
    beq .after_rts_x
.after_rts_m:
    subq.l #1,d1
    bra .after_rts_l
.after_rts_x:
    rts
_after_bra:
    bra .after_bra_l
.after_bra_l:
    tst.l d1
    beq .after_bra_x
.after_bra_m:
    subq.l #1,d1
    bra .after_bra_l
.after_bra_x:
    rts
_after_bsr:
    bsr _g
.after_bsr_l:
    tst.l d1
    beq .after_bsr_x
.after_bsr_m:
    subq.l #1,d1
    bra .after_bsr_l
.after_bsr_x:
    rts
_with_call:
    moveq #0,d0
.with_call_l:
    tst.l d1
    beq .with_call_x
.with_call_m:
    jsr _g
    subq.l #1,d1
    bra .with_call_l
.with_call_x:
    rts
_other_label:
    moveq #0,d0
.other_label_l:
    tst.l d1
    beq .other_label_x
.other_label_m:
    subq.l #1,d1
    bra .other_label_l
.other_label_y:
.other_label_x:
    rts
_always:
    moveq #0,d0
.always_l:
    tst.l d1
    bra .always_x
.always_m:
    subq.l #1,d1
    bra .always_l
.always_x:
    rts
