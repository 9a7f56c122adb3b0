;; live_out 1
_f:
    move.l d2,d0
    add.l d1,d0
.bb1:
    move.l d0,d2
    bra .bb1
_g:
    move.l d2,d3
    add.l d1,d3
    move.l d3,d2
