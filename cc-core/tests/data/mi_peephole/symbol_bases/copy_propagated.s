;; live_out 1
;; widths 3
_copy_propagated:
    lea _tab,a2
    move.l d1,(a2)
    lea _tab,a3
    move.l 4(a3),d0
    add.l 8(a3),d0
    move.l d0,(a2)
    rts
_copy_kept:
    lea _tab,a2
    move.l d1,(a2)
    lea _tab,a3
    addq.l #4,a3
    move.l (a3),d0
    move.l a2,d1
    rts
