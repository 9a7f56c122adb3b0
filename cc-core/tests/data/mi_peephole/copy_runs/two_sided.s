;; live_out 1
;; widths 3
_both:
    move.l (a0),(a1)
    move.l 4(a0),4(a1)
    addq.l #8,a0
    addq.l #8,a1
    move.l a1,d0
    rts
_label_between:
    move.l (a0),(a1)
    move.l 4(a0),4(a1)
.bb2:
    addq.l #8,a0
    addq.l #8,a1
    tst.l d1
    bne .bb2
    rts
_pointer_read_first:
    move.l (a0),(a1)
    move.l 4(a0),4(a1)
    move.l a0,d0
    addq.l #8,a0
    addq.l #8,a1
    rts
_same_register:
    move.l (a0),(a0)
    move.l 4(a0),4(a0)
    addq.l #8,a0
    rts
