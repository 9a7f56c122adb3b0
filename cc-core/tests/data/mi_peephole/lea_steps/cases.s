_dead_copy:
    lea 4(a0),a1
    move.l d0,(a0)
    move.l a1,a0
    rts
_live_copy:
    lea 4(a0),a1
    move.l d0,(a0)
    move.l a1,a0
    move.l a1,d0
    rts
_step_not_size:
    lea 2(a0),a1
    move.l d0,(a0)
    move.l a1,a0
    rts
_parked:
    lea 4(a0),a1
    move.l a1,d2
    move.l d1,(a0)
    move.l d2,a0
    rts
_parked_live:
    lea 4(a0),a1
    move.l a1,d2
    move.l d1,(a0)
    move.l d2,a0
    move.l d2,d0
    rts
_parked_flags_read:
    lea 4(a0),a1
    move.l a1,d2
    beq .L1
    move.l d1,(a0)
    move.l d2,a0
.L1:
    rts
_sum_loop:
    moveq #0,d2
.bb2:
    lea 4(a1),a0
    add.l (a1),d2
    move.l d0,d1
    move.l a0,a1
    move.l d1,d0
    subq.l #1,d0
    tst.l d1
    bne .bb2
    move.l d2,d0
    rts
_byte_store_loop:
.bb5:
    lea 1(a1),a0
    move.b d1,(a1)
    move.l d0,d2
    move.l a0,a1
    subq.l #1,d2
    bgt .bb5
    rts
_target_between:
    lea 4(a0),a1
    bra .L2
.L2:
    move.l d0,(a0)
    move.l a1,a0
    rts
_reads_new_pointer:
    lea 4(a0),a1
    cmpa.l a1,a2
    move.l d0,(a0)
    move.l a1,a0
    rts
_stores_new_pointer:
    lea 4(a0),a1
    move.l a1,(a0)
    move.l a1,a0
    rts
_same_register:
    lea 4(a0),a0
    move.l d0,(a0)
    move.l a0,a0
    rts
_stack_pointer:
    lea 4(sp),a1
    move.l d0,(sp)
    move.l a1,sp
    rts
_old_pointer_after_access:
    lea 2(a0),a1
    move.w d0,(a0)
    move.w d1,2(a0)
    move.l a1,a0
    rts
