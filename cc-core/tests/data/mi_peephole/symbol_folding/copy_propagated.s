;; live_out 1
;; widths 3
_copy_after_fold:
    move.l a1,a2
    lea _counter,a1
    add.l d1,(a1)
    move.l (a2),d0
    add.l 4(a2),d0
    rts
