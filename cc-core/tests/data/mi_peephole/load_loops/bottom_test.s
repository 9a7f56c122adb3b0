;; live_out 1
;; widths 3
_find_live:
    move.b (a0),d0
    cmp.b #10,d0
    beq .bb3
.bb2:
    addq.l #1,a0
    move.b (a0),d0
    cmp.b #10,d0
    bne .bb2
.bb3:
    move.l a0,d0
    rts
_find_dead:
    move.w (a1),d1
    tst.w d1
    beq .bb6
.bb5:
    addq.l #1,d2
    addq.l #2,a1
    move.w (a1),d1
    tst.w d1
    bne .bb5
.bb6:
    move.l d2,d0
    rts
_read_before_step:
    move.b (a0),d0
    cmp.b #10,d0
    beq .bb9
.bb8:
    move.b 1(a0),d3
    addq.l #1,a0
    move.b (a0),d0
    cmp.b #10,d0
    bne .bb8
.bb9:
    move.l a0,d0
    rts
_step_not_width:
    move.l (a2),d0
    tst.l d0
    beq .bb12
.bb11:
    addq.l #2,a2
    move.l (a2),d0
    tst.l d0
    bne .bb11
.bb12:
    move.l a2,d0
    rts
_two_loops:
    move.b (a0),d0
    beq .bb15
.bb14:
    addq.l #1,a0
    move.b (a0),d0
    bne .bb14
.bb15:
    move.b (a1),d1
    beq .bb17
.bb16:
    addq.l #1,a1
    move.b (a1),d1
    bne .bb16
.bb17:
    move.l a0,d0
    sub.l a1,d0
    rts
