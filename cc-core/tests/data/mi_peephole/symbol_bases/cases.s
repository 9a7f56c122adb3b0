;; live_out 1
;; widths 3
_repeated:
    lea _tab,a2
    move.l (a2),d0
    lea _tab,a2
    add.l (a2),d0
    rts
_nearby:
    lea _tab,a2
    move.l (a2),d0
    lea _tab+8,a3
    add.l (a3),d0
    lea _tab,a4
    add.l (a4),d0
    rts
_absolute:
    lea _tab,a2
    move.w _tab+6,d0
    add.w _tab+40000,d0
    move.l d0,(a2)
    rts
_stepped:
    lea _tab,a2
    move.l _tab,(a2)+
    rts
_join:
    tst.l d0
    beq .bb2
    lea _tab,a2
    bra .bb3
.bb2:
    lea _buf,a2
.bb3:
    move.l _tab,d0
    move.l (a2),d1
    rts
_same_on_both:
    lea _tab,a2
    tst.l d0
    beq .bb5
    moveq #1,d1
.bb5:
    move.l _tab+4,d0
    rts
_missing_local:
    lea _tab,a2
    tst.l d0
    beq .bb99
    move.l _tab,d0
    rts
_stack_pointer:
    lea _tab,a7
    move.l _tab,d0
    rts
