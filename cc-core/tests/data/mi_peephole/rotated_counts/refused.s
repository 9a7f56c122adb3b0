;; live_out 1
_counter_live_after:
    tst.l d0
    beq .bb3
.bb2:
    add.l (a0)+,d2
    subq.l #1,d0
    bne .bb2
.bb3:
    rts
_counter_read_in_body:
    tst.l d1
    beq .bb13
.bb12:
    add.l d1,d2
    subq.l #1,d1
    bne .bb12
.bb13:
    move.l d2,d0
    rts
_zero_test_closed_on_positive:
    tst.l d1
    beq .bb23
.bb22:
    add.l (a0)+,d2
    subq.l #1,d1
    bgt .bb22
.bb23:
    move.l d2,d0
    rts
_up_from_one:
    moveq #1,d1
.bb31:
    cmp.l d2,d1
    bge .bb33
.bb32:
    move.l (a1)+,(a0)+
    addq.l #1,d1
    cmp.l d2,d1
    blt .bb32
.bb33:
    rts
_bound_written_in_body:
    moveq #0,d1
    cmp.l d2,d1
    bge .bb43
.bb42:
    move.l (a1)+,d2
    addq.l #1,d1
    cmp.l d2,d1
    blt .bb42
.bb43:
    rts
_entered_in_body:
    tst.l d1
    beq .bb53
    bra .bb54
.bb52:
    add.l (a0)+,d2
.bb54:
    add.l (a0)+,d2
    subq.l #1,d1
    bne .bb52
.bb53:
    move.l d2,d0
    rts
_flags_read_at_exit:
    tst.l d1
    beq .bb63
.bb62:
    add.l (a0)+,d2
    subq.l #1,d1
    bne .bb62
.bb63:
    seq d0
    rts
