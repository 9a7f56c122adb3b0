;; live_out 1
;; widths 3
;; volatile 1
_volatile_elsewhere:
    move.l (a2),d4
    move.l d0,(a0)
    move.l d1,4(a0)
    move.l (a1),d2
    move.l 4(a1),d3
    add.l d3,d2
    move.l d2,d0
    rts
