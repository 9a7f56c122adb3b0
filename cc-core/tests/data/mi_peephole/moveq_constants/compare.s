;; live_out 1
;; widths 3
_greater:
    cmpi.l #5,d0
    bgt .bb2
    moveq #0,d0
    rts
.bb2:
    moveq #1,d0
    rts
_overflow_reader:
    cmpi.l #5,d0
    bvs .bb4
    moveq #0,d0
    rts
.bb4:
    moveq #1,d0
    rts
_zero_and_wide:
    cmpi.l #0,d0
    beq .bb6
    cmpi.l #200,d0
    beq .bb6
    moveq #0,d0
    rts
.bb6:
    moveq #1,d0
    rts
_label_between:
    cmpi.l #5,d0
.bb8:
    bgt .bb9
    moveq #0,d0
    rts
.bb9:
    tst.l d1
    bne .bb8
    moveq #1,d0
    rts
_memory_compare:
    cmpi.l #-3,4(a0)
    bcs .bb11
    moveq #0,d0
    rts
.bb11:
    moveq #1,d0
    rts
_no_scratch:
    move.l d0,d1
    cmpi.l #5,d0
    bgt .bb13
    move.l d1,d0
    rts
.bb13:
    add.l d1,d0
    rts
