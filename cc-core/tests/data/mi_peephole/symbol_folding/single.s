;; live_out 1
;; widths 3
_add_to_counter:
    lea _counter,a0
    add.l d1,(a0)
    rts
_addq_stays:
    lea _counter,a0
    addq.l #1,(a0)
    rts
_displacement:
    lea _tab,a1
    move.w 4(a1),d0
    rts
_post_increment:
    lea _buf,a0
    move.l (a0)+,d0
    rts
_branch_live:
    lea _x,a2
    tst.l d1
    bne .bb3
    tst.l (a2)
    rts
.bb3:
    move.l (a2),d0
    rts
_branch_dead:
    lea _x,a2
    tst.l d1
    bne .bb5
    tst.l (a2)
    rts
.bb5:
    moveq #0,d0
    rts
_call_between:
    lea _x,a0
    jsr _f
    move.l (a0),d0
    rts
_offset_symbol:
    lea _x+4,a0
    move.l (a0),d0
    rts
