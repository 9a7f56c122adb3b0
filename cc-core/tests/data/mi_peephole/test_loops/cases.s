_strlen:
    move.l d1,a0
.bb1:
    tst.b (a0)
    beq .bb3
.bb2:
    addq.l #1,a0
    tst.b (a0)
    bne .bb2
.bb3:
    move.l a0,d0
    sub.l d1,d0
    rts
_second_branch_to_loop:
    tst.w (a1)
    beq .bb6
.bb5:
    addq.l #2,a1
    tst.w (a1)
    bne .bb5
.bb6:
    tst.l d0
    bne .bb5
    rts
_first_branch_ne:
    tst.l (a2)
    bne .bb8
.bb7:
    addq.l #4,a2
    tst.l (a2)
    bne .bb7
.bb8:
    rts
_step_not_width:
    tst.w (a3)
    beq .bb10
.bb9:
    addq.l #1,a3
    tst.w (a3)
    bne .bb9
.bb10:
    rts
_other_register_tested:
    tst.l (a4)
    beq .bb12
.bb11:
    addq.l #4,a4
    tst.l (a5)
    bne .bb11
.bb12:
    rts
_exit_not_next:
    tst.l (a0)
    beq .bb14
.bb13:
    addq.l #4,a0
    tst.l (a0)
    bne .bb13
    moveq #1,d0
.bb14:
    rts
