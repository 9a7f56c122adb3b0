; options multiuse
;; live_out 1
;; widths 3
_two_uses:
    lea _v,a3
    move.l (a3),d0
    jsr ___mulsi3
    move.l d0,4(a3)
    rts
_three_uses:
    lea _v,a3
    move.l (a3),d0
    jsr ___mulsi3
    move.l d0,4(a3)
    move.l d1,8(a3)
    rts
